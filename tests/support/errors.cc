/*
 * Returns the message of the std::runtime_error a callable throws, failing the test otherwise.
 */
#include "support/errors.h"

#include <gtest/gtest.h>

namespace solvanexus::testing {

std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::runtime_error& error) {
    // Subclasses of std::runtime_error are caught here too and give their own what().
    return error.what();
  } catch (...) {
    ADD_FAILURE() << "something other than a std::runtime_error thrown";
    return "";
  }
  ADD_FAILURE() << "no error thrown";
  return "";
}

}  // namespace solvanexus::testing
