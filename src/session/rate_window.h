#ifndef SOLVANEXUS_SESSION_RATE_WINDOW_H_
#define SOLVANEXUS_SESSION_RATE_WINDOW_H_

#include <chrono>
#include <cstdint>

namespace solvanexus {

// Counts inbound packets in one-second windows: a window starts with the
// first packet after the previous one has lasted a full second. The
// receivers end the session when a window holds more than its limit (500
// controller packets, 10 chat messages). One thread.
class RateWindow {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit RateWindow(uint32_t limit) : limit_(limit) {}

  // Counts one packet at `now`; false when it is one too many.
  bool Count(TimePoint now) {
    if (!started_ || now - start_ >= std::chrono::seconds(1)) {
      started_ = true;
      start_ = now;
      count_ = 0;
    }
    return ++count_ <= limit_;
  }

 private:
  const uint32_t limit_;
  bool started_ = false;
  TimePoint start_{};
  uint32_t count_ = 0;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_RATE_WINDOW_H_
