/*
 * Thin wrappers over the platform's environment calls that turn a failed set into a
 * std::runtime_error.
 */
#include "support/environment.h"

#include <stdlib.h>

#include <stdexcept>

namespace solvanexus::testing {

void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  const int failed = _putenv_s(name.c_str(), value.c_str());
#else
  const int failed = setenv(name.c_str(), value.c_str(), 1);
#endif
  if (failed) throw std::runtime_error("cannot set " + name);
}

void UnsetEnvironment(const std::string& name) {
#ifdef _WIN32
  // On Windows an empty value removes the variable; the result of either unset call is ignored.
  _putenv_s(name.c_str(), "");
#else
  unsetenv(name.c_str());
#endif
}

}  // namespace solvanexus::testing
