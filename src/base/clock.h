#ifndef SOLVANEXUS_BASE_CLOCK_H_
#define SOLVANEXUS_BASE_CLOCK_H_

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace solvanexus {

using TimePoint = std::chrono::steady_clock::time_point;

// The monotonic time every deadline is measured on: the steady clock in the
// program, a virtual time in tests (any callable returning a TimePoint, e.g.
// a ManualClock). Copyable; thread-safe when its source is.
class Clock {
 public:
  // The steady clock.
  Clock() = default;
  template <typename Source>
  requires std::convertible_to<std::invoke_result_t<Source&>, TimePoint> Clock(
      Source source) {  // NOLINT: implicit, so a time function is a Clock.
    if constexpr (std::is_convertible_v<Source, TimePoint (*)() noexcept>) {
      // The steady clock passed by name waits like the default.
      if (source == &std::chrono::steady_clock::now) return;
    }
    source_ = std::move(source);
  }

  TimePoint Now() const {
    return source_ ? source_() : std::chrono::steady_clock::now();
  }

  // Waits on `wake` (whose mutex `lock` holds) until `done()` or until
  // `deadline` has passed on this clock; returns done(). A virtual clock
  // does not notify, so its waits look at it again every millisecond.
  template <typename Done>
  bool WaitUntil(std::unique_lock<std::mutex>& lock,
                 std::condition_variable& wake, TimePoint deadline,
                 Done done) const {
    if (!source_) return wake.wait_until(lock, deadline, done);
    while (!done()) {
      if (Now() >= deadline) return false;
      wake.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  std::function<TimePoint()> source_;  // Empty: the steady clock.
};

// A virtual time for tests: stands still until advanced. Thread-safe.
class ManualClock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{std::chrono::hours(1)})
      : now_(start) {}

  TimePoint Now() const { return now_.load(); }
  void Advance(std::chrono::steady_clock::duration step) {
    TimePoint now = now_.load();
    while (!now_.compare_exchange_weak(now, now + step)) {
    }
  }

  // A Clock reading this one; it must outlive every copy.
  Clock clock() const {
    return Clock([this] { return Now(); });
  }

 private:
  std::atomic<TimePoint> now_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_CLOCK_H_
