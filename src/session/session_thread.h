#ifndef SOLVANEXUS_SESSION_SESSION_THREAD_H_
#define SOLVANEXUS_SESSION_SESSION_THREAD_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/session_notifier.h"
#include "session/session_request.h"
#include "session/session_state.h"

namespace solvanexus {

inline constexpr char kSessionEndedPrefix[] = "Сеанс завершён: ";

// The thread of one session (Host or Viewer). It runs `run`; if that
// throws while no stop was ordered (RequestStop) it posts "Сеанс завершён: " +
// the message; then, in every case, it wipes the request's local password,
// requests the stop and tells the window the session is over. The owner
// joins it (after the "session ended" notice, or at destruction).
class SessionThread {
 public:
  SessionThread(SessionRequest& request, SessionState& state,
                SessionNotifier* notifier, std::function<void()> run);
  ~SessionThread();
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  bool finished() const { return finished_; }
  void Join();
  // The message the session ended with; "" after a normal end or a stop.
  std::string error() const;

 private:
  mutable std::mutex lock_;
  std::string error_;  // Guarded by lock_.
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_SESSION_THREAD_H_
