/*
 * Runs the preview worker behind LocalPreview. Start and Stop only change the mode and generation
 * under the lock and wake the worker, while Run makes frames with the lock released. The
 * generation read before each frame decides whether that frame is still wanted when it comes back.
 * The destructor sets quit and joins, so the worker never outlives the object.
 */
#include "session/local_preview.h"

#include <memory>

namespace solvanexus {

LocalPreview::LocalPreview(FrameDisplay& display, LocalPreviewOptions options)
    : display_(display), options_(std::move(options)) {
  worker_ = std::thread([this] { Run(); });
}

LocalPreview::~LocalPreview() {
  {
    std::lock_guard lock(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void LocalPreview::Start(PreviewMode mode) {
  {
    std::lock_guard lock(lock_);
    mode_ = mode;
    ++generation_;
    error_.clear();
  }
  wake_.notify_all();
}

void LocalPreview::Stop() {
  {
    std::lock_guard lock(lock_);
    mode_.reset();
    ++generation_;
  }
  wake_.notify_all();
}

bool LocalPreview::running() const {
  std::lock_guard lock(lock_);
  return mode_.has_value();
}

std::string LocalPreview::error_text() const {
  std::lock_guard lock(lock_);
  return error_;
}

void LocalPreview::Run() {
  std::unique_ptr<PreviewFrames> frames;
  std::unique_lock lock(lock_);
  while (true) {
    wake_.wait(lock, [this] { return quit_ || mode_; });
    if (quit_) return;
    const PreviewMode mode = *mode_;
    const uint64_t generation = generation_;
    const auto start = std::chrono::steady_clock::now();
    lock.unlock();
    FramePtr frame;
    bool failed = false;
    try {
      if (options_.produce) {
        frame = options_.produce(mode);
      } else {
        if (!frames) frames = std::make_unique<PreviewFrames>();
        frame = frames->Next(mode);
      }
    } catch (const std::exception&) {
      failed = true;
    }
    lock.lock();
    // A frame is kept only if no Start or Stop came while it was made: with generation 4 read, a
    // Stop that makes it 5 drops the frame.
    if (generation == generation_ && mode_) {
      if (failed) {
        error_ = kPreviewFailedText;
        mode_.reset();
      }
      // Published under the lock, so a stopped preview shows nothing more.
      display_.Publish(failed ? nullptr : std::move(frame));
    }
    // Waits out the rest of the period measured from `start`, so the time spent making the frame
    // counts against it; a quit, Start or Stop ends the wait early.
    wake_.wait_until(lock, start + options_.period, [this, generation] {
      return quit_ || generation != generation_;
    });
  }
}

}  // namespace solvanexus
