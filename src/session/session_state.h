#ifndef SOLVANEXUS_SESSION_SESSION_STATE_H_
#define SOLVANEXUS_SESSION_SESSION_STATE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "net/lan.h"
#include "session/session_stats.h"

namespace solvanexus {

// Where the owner's decision on a Host session stands; idle while no
// session asks.
enum class ApprovalState { kIdle, kPending, kGranted, kDenied };

// The state one session shares with the interface and the other session
// threads. The app owns one; tests make one per side so a Host and a Viewer
// can run in one process. Thread-safe as documented per member.
class SessionState {
 public:
  // `clock` measures every deadline of the session; `log` receives every
  // status text (default: the process log).
  explicit SessionState(Clock clock = {}, LogSink log = nullptr);
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

  const Clock& clock() const { return clock_; }
  TimePoint Now() const { return clock_.Now(); }

  // Logs `text`, keeps it as the status text and calls the status hook (the
  // interface's "status changed" notice). Any thread.
  void PostStatus(std::string_view text);
  std::string status_text() const;

  // Writes one line to the log only (no status change). Any thread.
  void Log(std::string_view text) const { log_(text); }

  // Set before any session thread runs; called without locks held.
  void set_status_hook(std::function<void()> hook) {
    status_hook_ = std::move(hook);
  }

  // The owner's decision, from the interface thread: stores `permissions`,
  // moves `approval_state` from pending and wakes the waiters. False when no
  // decision was pending.
  bool DecideApproval(bool approve, int exchange_permissions);

  // Wakes every waiter of `session_wake`.
  void WakeAll();

  // Keeps `socket` as the session's socket for RequestStop. If a stop is
  // already requested it is shut down at once, so a stop never misses a
  // socket that is just being published. Any thread.
  void PublishSocket(std::shared_ptr<lan::Socket> socket);
  // Drops the published socket (the session is over).
  void ReleaseSocket();

  // Ends the session from any thread: clears `chat_allowed` and the active
  // flags, sets `stop_requested`, runs the stop hooks (input gate, exchange,
  // queues), shuts the published socket down so every blocked send or
  // receive fails at once, and wakes every waiter. Accept and relay waits
  // poll `stop_requested` every 100 ms.
  void RequestStop();

  // Adds work RequestStop does after setting `stop_requested`, e.g. closing
  // the input gate. Hooks run without session_lock held and must not block.
  // Call before the session threads run.
  void AddStopHook(std::function<void()> hook);

  // The Internet ID shown to the owner while a relayed Host waits.
  void set_internet_id(std::string id);
  std::string internet_id() const;

  SessionStats stats;  // Written lock-free by the session threads.

  std::atomic<ApprovalState> approval_state{ApprovalState::kPending};
  std::atomic<int> exchange_permissions{0};  // Files 1, clipboard 2.
  std::atomic<bool> stop_requested{false};
  // Set only by RequestStop: the owner or the interface ended the session.
  // The session threads also raise `stop_requested` when they fail, to
  // wake each other, but that is no reason to hide the failure.
  std::atomic<bool> stop_ordered{false};
  std::atomic<bool> host_session_active{false};
  std::atomic<bool> viewer_session_active{false};
  std::atomic<bool> chat_allowed{false};

  // Guards the waits of the session threads; `session_wake` is notified on
  // acknowledgements, input, confirmation, decisions and stop.
  std::mutex session_lock;
  std::condition_variable session_wake;

 private:
  const Clock clock_;
  const LogSink log_;
  mutable std::mutex status_lock_;
  std::string status_text_;                     // Guarded by status_lock_.
  std::shared_ptr<lan::Socket> active_socket_;  // Guarded by status_lock_.
  std::string internet_id_;                     // Guarded by status_lock_.
  std::function<void()> status_hook_;
  std::vector<std::function<void()>> stop_hooks_;
};

// Starts the statistics of a session of `role`, stamped with the state's
// clock.
void ResetSessionStats(SessionState& state, SessionRole role);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_SESSION_STATE_H_
