#ifndef SOLVANEXUS_TESTS_SUPPORT_SUBPROCESS_H_
#define SOLVANEXUS_TESTS_SUPPORT_SUBPROCESS_H_

#include <string>
#include <vector>

namespace solvanexus::testing {

// How a program run ended and what it wrote.
struct ProgramRun {
  int status = -1;  // The exit status; -1 when it did not exit normally.
  std::string out;  // Standard output.
  std::string err;  // Standard error.
};

// Runs `program` with `args` (no shell in between) in this process's
// environment and waits for it to end. Throws std::runtime_error when it
// cannot be started.
ProgramRun RunProgram(const std::string& program,
                      const std::vector<std::string>& args);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_SUBPROCESS_H_
