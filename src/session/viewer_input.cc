/*
 * Holds the Viewer's outgoing input queue between two threads: the window thread filters and
 * queues events, and the sender thread drains them under session_lock. Connect and Disconnect both
 * empty the queue.
 */
#include "session/viewer_input.h"

#include <mutex>

#include "base/rights.h"
#include "platform/virtual_keys.h"

namespace solvanexus {

ViewerInput::ViewerInput(SessionState& state,
                         std::function<void()> request_stop,
                         ClipboardPush* clipboard)
    : state_(state),
      request_stop_(std::move(request_stop)),
      clipboard_(clipboard) {}

void ViewerInput::Connect(int rights) {
  std::lock_guard lock(state_.session_lock);
  queue_.Clear();
  rights_ = rights;
  connected_ = true;
}

void ViewerInput::Disconnect() {
  std::lock_guard lock(state_.session_lock);
  connected_ = false;
  queue_.Clear();
}

bool ViewerInput::control() const {
  return connected_ && (rights_ & kRightControl);
}

void ViewerInput::QueueInput(InputAction action, uint16_t x, uint16_t y,
                             uint16_t key, bool ctrl_held) {
  // Checked without the lock, on the atomic flags; an event that arrives during a stop request is
  // dropped.
  if (!connected_ || state_.stop_requested || !(rights_ & kRightControl)) {
    return;
  }
  if (action == InputAction::kKeyDown && key == kVkV && ctrl_held &&
      clipboard_) {
    clipboard_->PushLocalClipboard();
  }
  bool queued = false;
  {
    std::lock_guard lock(state_.session_lock);
    queued = queue_.Push({action, x, y, key});
  }
  // A failed Push means the queue is full, so the session is stopped rather than losing input. The
  // wake is sent only after the lock is released.
  if (!queued) {
    request_stop_();
    return;
  }
  state_.session_wake.notify_all();
}

std::vector<InputEvent> ViewerInput::TakeQueuedLocked() {
  return queue_.TakeAll();
}

}  // namespace solvanexus
