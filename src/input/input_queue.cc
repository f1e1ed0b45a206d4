/*
 * Buffers outgoing input events in arrival order, at most kMaxQueuedInput of them; a move that
 * follows a move overwrites it, and TakeAll drains the queue at once.
 */
#include "input/input_queue.h"

namespace solvanexus {

bool InputQueue::Push(const InputEvent& event) {
  if (event.action == InputAction::kMouseMove && !events_.empty() &&
      events_.back().action == InputAction::kMouseMove) {
    events_.back() = event;
    return true;
  }
  // A coalesced move returns before this check, so a full queue still takes a newer pointer
  // position.
  if (events_.size() >= kMaxQueuedInput) return false;
  events_.push_back(event);
  return true;
}

std::vector<InputEvent> InputQueue::TakeAll() {
  std::vector<InputEvent> taken(events_.begin(), events_.end());
  events_.clear();
  return taken;
}

}  // namespace solvanexus
