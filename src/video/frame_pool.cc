/*
 * Recycles pixel buffers between frames. Take reuses an idle buffer of exactly width * height * 4
 * bytes, or else allocates one and counts it. Share gives the frame to a shared_ptr whose deleter
 * holds the idle list by shared_ptr and returns the pixels while fewer than the limit are idle.
 */
#include "video/frame_pool.h"

#include <utility>

namespace solvanexus {

FramePool::FramePool(size_t idle_limit) : idle_(std::make_shared<Idle>()) {
  idle_->limit = idle_limit;
}

Frame FramePool::Take(int width, int height) {
  const size_t size = size_t(width) * height * 4;
  Frame frame;
  frame.width = width;
  frame.height = height;
  {
    std::lock_guard lock(idle_->mutex);
    auto& buffers = idle_->buffers;
    std::erase_if(buffers, [&](const auto& b) { return b.size() != size; });
    if (!buffers.empty()) {
      frame.pixels = std::move(buffers.back());
      buffers.pop_back();
      return frame;
    }
    ++idle_->allocations;
  }
  frame.pixels.resize(size);
  return frame;
}

FramePtr FramePool::Share(Frame frame) {
  return std::shared_ptr<Frame>(
      new Frame(std::move(frame)), [idle = idle_](Frame* shared) {
        // owned is declared before the lock, so the lock is released first and the Frame is freed
        // after that.
        std::unique_ptr<Frame> owned(shared);
        std::lock_guard lock(idle->mutex);
        if (idle->buffers.size() < idle->limit) {
          idle->buffers.push_back(std::move(owned->pixels));
        }
      });
}

uint64_t FramePool::allocations() const {
  std::lock_guard lock(idle_->mutex);
  return idle_->allocations;
}

}  // namespace solvanexus
