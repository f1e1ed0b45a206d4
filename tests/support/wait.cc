/*
 * Sleeps 2 ms between checks against a steady-clock deadline; the condition is checked before the
 * deadline, so one that is already true returns at once.
 */
#include "support/wait.h"

#include <thread>

namespace solvanexus::testing {

bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace solvanexus::testing
