#ifndef SOLVANEXUS_TESTS_SUPPORT_ENVIRONMENT_H_
#define SOLVANEXUS_TESTS_SUPPORT_ENVIRONMENT_H_

#include <string>

namespace solvanexus::testing {

// Sets (or replaces) a variable of this process's environment, which the
// programs it starts inherit. On Windows an empty value removes the
// variable, as the C runtime cannot hold an empty one.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_ENVIRONMENT_H_
