#ifndef SOLVANEXUS_SESSION_VIEWER_INPUT_H_
#define SOLVANEXUS_SESSION_VIEWER_INPUT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "exchange/exchange.h"
#include "input/input_event.h"
#include "input/input_queue.h"
#include "session/session_state.h"

namespace solvanexus {

// Sends the local clipboard text to the Host (the file and clipboard
// exchange implements it). Called on the window thread.
class ClipboardPush {
 public:
  virtual ~ClipboardPush() = default;
  virtual void PushLocalClipboard() = 0;
};

// The exchange's clipboard sync as that push: queues the clipboard's text
// when it changed (and sync is on).
class ExchangeClipboardPush final : public ClipboardPush {
 public:
  explicit ExchangeClipboardPush(ExchangeEngine& exchange)
      : exchange_(exchange) {}
  void PushLocalClipboard() override { exchange_.PushClipboardText(); }

 private:
  ExchangeEngine& exchange_;
};

// The Viewer's input queue between the window thread, which queues events,
// and the sender thread, which sends them. The queue is guarded by the
// state's `session_lock`; queuing wakes `session_wake`.
class ViewerInput {
 public:
  // `request_stop` ends the session when the queue overflows; `clipboard`
  // (may be null) is pushed before a Ctrl+V goes out.
  ViewerInput(SessionState& state, std::function<void()> request_stop,
              ClipboardPush* clipboard = nullptr);

  // A session with these granted rights is running (input is queued only
  // with the control right), or none is; both empty the queue.
  void Connect(int rights);
  void Disconnect();
  // A session with the control right is running. Any thread.
  bool control() const;
  // Window thread, before any session: what a Ctrl+V pushes first.
  void set_clipboard(ClipboardPush* clipboard) { clipboard_ = clipboard; }

  // Window thread: queues one event unless no session with control is
  // running or it is stopping. A key-down of V while `ctrl_held` first
  // pushes the clipboard, so that the paste finds the text on the Host.
  // Consecutive moves coalesce; when 256 events wait, the session ends.
  void QueueInput(InputAction action, uint16_t x, uint16_t y, uint16_t key,
                  bool ctrl_held = false);

  // Sender thread, holding `session_lock`: every queued event in order.
  std::vector<InputEvent> TakeQueuedLocked();
  bool HasQueuedLocked() const { return !queue_.empty(); }

 private:
  SessionState& state_;
  const std::function<void()> request_stop_;
  ClipboardPush* clipboard_;
  std::atomic<bool> connected_{false};
  std::atomic<int> rights_{0};
  InputQueue queue_;  // Guarded by the state's session_lock.
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_VIEWER_INPUT_H_
