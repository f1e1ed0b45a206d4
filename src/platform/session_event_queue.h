#ifndef SOLVANEXUS_PLATFORM_SESSION_EVENT_QUEUE_H_
#define SOLVANEXUS_PLATFORM_SESSION_EVENT_QUEUE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/session_notifier.h"

namespace solvanexus {

// The notifier of runs without a window (tests, synthetic sessions): notices
// wait in order in a queue that the caller drains. Thread-safe.
class SessionEventQueue final : public SessionNotifier {
 public:
  // Every notice delivered so far, oldest first; taking a frame-ready or
  // pointer-changed notice lets the next one through.
  std::vector<SessionNotice> Drain();

  // Like Drain, but first waits up to `timeout` for a notice.
  std::vector<SessionNotice> WaitAndDrain(std::chrono::milliseconds timeout);

 protected:
  void Deliver(const SessionNotice& notice) override;

 private:
  std::vector<SessionNotice> TakeLocked();

  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<SessionNotice> notices_;  // Guarded by lock_.
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_SESSION_EVENT_QUEUE_H_
