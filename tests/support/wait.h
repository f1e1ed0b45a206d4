#ifndef SOLVANEXUS_TESTS_SUPPORT_WAIT_H_
#define SOLVANEXUS_TESTS_SUPPORT_WAIT_H_

#include <chrono>
#include <functional>

namespace solvanexus::testing {

// Polls `done` every 2 ms until it holds or `limit` has passed; returns
// whether it held. For conditions another thread makes true.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_WAIT_H_
