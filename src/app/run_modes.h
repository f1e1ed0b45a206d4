#ifndef SOLVANEXUS_APP_RUN_MODES_H_
#define SOLVANEXUS_APP_RUN_MODES_H_

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace solvanexus {

// The program's entry: selects the run mode from `args` (args[0] is the
// program), runs it and returns the exit code (0 success, 1 failure). An
// error escaping the mode prints the start-up failure text to `err`.
// "--help" or "-h" prints the usage and "--version" the version to `out`
// and returns 0, without a window.
int RunMain(const std::vector<std::string>& args, std::ostream& err,
            std::ostream& out = std::cout);

}  // namespace solvanexus

#endif  // SOLVANEXUS_APP_RUN_MODES_H_
