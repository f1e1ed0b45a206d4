#ifndef SOLVANEXUS_INPUT_INPUT_QUEUE_H_
#define SOLVANEXUS_INPUT_INPUT_QUEUE_H_

#include <cstddef>
#include <deque>
#include <vector>

#include "input/input_event.h"

namespace solvanexus {

inline constexpr size_t kMaxQueuedInput = 256;

// The Viewer's outgoing input events, oldest first, at most 256.
// Consecutive moves coalesce to the newest; nothing else ever merges. Not
// thread-safe: the owner guards it (the session lock).
class InputQueue {
 public:
  // False when the queue is full and `event` was not queued.
  bool Push(const InputEvent& event);
  // Every queued event, in order; the queue is left empty.
  std::vector<InputEvent> TakeAll();
  void Clear() { events_.clear(); }
  bool empty() const { return events_.empty(); }
  size_t size() const { return events_.size(); }

 private:
  std::deque<InputEvent> events_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_INPUT_INPUT_QUEUE_H_
