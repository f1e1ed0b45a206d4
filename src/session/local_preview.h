#ifndef SOLVANEXUS_SESSION_LOCAL_PREVIEW_H_
#define SOLVANEXUS_SESSION_LOCAL_PREVIEW_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/preview_frames.h"
#include "platform/session_notifier.h"
#include "session/viewer_session.h"

namespace solvanexus {

// The text shown when a preview frame cannot be made.
inline constexpr char kPreviewFailedText[] =
    "Ошибка обработки кадра. Остановите тест и запустите снова.";

struct LocalPreviewOptions {
  // One frame per period at most (about 30 a second).
  std::chrono::milliseconds period{33};
  // Makes a frame on the worker thread; empty: `PreviewFrames`.
  std::function<FramePtr(PreviewMode)> produce;
};

// The local preview worker: one thread, from construction to destruction,
// that while a preview runs makes a frame about every 33 ms and shows it
// in `display` (which tells the window, coalesced). A frame made for a
// preview that has since been stopped or restarted is dropped. A failure
// stops the preview, sets the error text and tells the window. Start, Stop
// and the getters are called from any thread (the window's).
class LocalPreview {
 public:
  explicit LocalPreview(FrameDisplay& display,
                        LocalPreviewOptions options = {});
  ~LocalPreview();
  LocalPreview(const LocalPreview&) = delete;
  LocalPreview& operator=(const LocalPreview&) = delete;

  // Ends any preview and starts one in `mode`; clears the error text.
  void Start(PreviewMode mode);
  // Ends the preview; its frames still being made are dropped.
  void Stop();
  bool running() const;
  // kPreviewFailedText after a failure, else empty.
  std::string error_text() const;

 private:
  void Run();

  FrameDisplay& display_;
  const LocalPreviewOptions options_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  // Guarded by lock_.
  bool quit_ = false;
  std::optional<PreviewMode> mode_;  // Set while a preview runs.
  uint64_t generation_ = 0;          // Advanced by every Start and Stop.
  std::string error_;
  std::thread worker_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_LOCAL_PREVIEW_H_
