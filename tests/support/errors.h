#ifndef SOLVANEXUS_TESTS_SUPPORT_ERRORS_H_
#define SOLVANEXUS_TESTS_SUPPORT_ERRORS_H_

#include <gmock/gmock.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace solvanexus::testing {

// The message of the std::runtime_error that `fn` throws. Returning normally
// or throwing anything else is a test failure (and gives "").
std::string ErrorOf(const std::function<void()>& fn);

// Matches a callable that throws a std::runtime_error with exactly `message`.
inline auto Throws(const std::string& message) {
  return ::testing::ThrowsMessage<std::runtime_error>(
      ::testing::StrEq(message));
}

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_ERRORS_H_
