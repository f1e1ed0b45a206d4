#ifndef SOLVANEXUS_APP_INTERACTIVE_H_
#define SOLVANEXUS_APP_INTERACTIVE_H_

#include <string>
#include <vector>

namespace solvanexus {

// The desktop program (no test switch given): one instance per user
// session, the main window, the tray icon, the public route and the message
// loop. `args` as RunMain got them: no arguments, or "--startup" (the
// autostart entry). A later start brings the running program's window
// forward and ends with 0; a later start with "--startup" ends with 0 and
// leaves the running program alone. Returns the exit code; start-up
// failures throw.
int RunInteractive(const std::vector<std::string>& args);

}  // namespace solvanexus

#endif  // SOLVANEXUS_APP_INTERACTIVE_H_
