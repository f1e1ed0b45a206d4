/*
 * A SessionNotifier whose Deliver appends notices to a mutex-guarded vector and wakes waiters;
 * Drain and WaitAndDrain hand the whole backlog to the caller at once.
 */
#include "platform/session_event_queue.h"

namespace solvanexus {

std::vector<SessionNotice> SessionEventQueue::Drain() {
  std::lock_guard lock(lock_);
  return TakeLocked();
}

std::vector<SessionNotice> SessionEventQueue::WaitAndDrain(
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  // The predicate returns as soon as a notice is present and ignores spurious wakeups. On timeout
  // the result may be empty.
  arrived_.wait_for(lock, timeout, [this] { return !notices_.empty(); });
  return TakeLocked();
}

void SessionEventQueue::Deliver(const SessionNotice& notice) {
  {
    std::lock_guard lock(lock_);
    notices_.push_back(notice);
  }
  arrived_.notify_all();
}

std::vector<SessionNotice> SessionEventQueue::TakeLocked() {
  std::vector<SessionNotice> taken;
  // Swapping empties the queue under the lock, so no notice is returned twice.
  taken.swap(notices_);
  for (const SessionNotice& notice : taken) {
    // Clears the pending flags as the window's Take* would, so a later FrameReady or
    // PointerChanged is delivered again.
    if (notice.event == SessionEvent::kFrameReady) TakeFrameReady();
    if (notice.event == SessionEvent::kPointerChanged) TakePointerChanged();
  }
  return taken;
}

}  // namespace solvanexus
