/*
 * Runs one session's work on its own thread and always ends it the same way: report a failure only
 * when no stop was ordered, wipe the password, request the stop, mark the thread finished, notify.
 */
#include "session/session_thread.h"

#include <exception>

#include "base/random.h"

namespace solvanexus {

SessionThread::SessionThread(SessionRequest& request, SessionState& state,
                             SessionNotifier* notifier,
                             std::function<void()> run) {
  thread_ = std::thread([this, &request, &state, notifier, run] {
    try {
      run();
    } catch (const std::exception& e) {
      // An ordered stop shuts the socket down on purpose, so the exception that follows is not
      // shown as an error.
      if (!state.stop_ordered) {
        {
          std::lock_guard lock(lock_);
          error_ = e.what();
        }
        state.PostStatus(std::string(kSessionEndedPrefix) + e.what());
      }
    }
    Wipe(request.local_password);
    state.RequestStop();
    finished_ = true;
    if (notifier) notifier->SessionEnded();
  });
}

SessionThread::~SessionThread() { Join(); }

void SessionThread::Join() {
  if (thread_.joinable()) thread_.join();
}

std::string SessionThread::error() const {
  std::lock_guard lock(lock_);
  return error_;
}

}  // namespace solvanexus
