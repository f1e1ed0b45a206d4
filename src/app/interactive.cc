/*
 * Starts the desktop program. It claims the per-user instance folder and, when another start
 * already holds it, either raises that window or leaves it alone, then exits with 0. The owner of
 * the claim builds the shell in a fixed order: identity, window, timers, public route, tray icon,
 * and then the listener that takes over the claim. It shows the window, starting in the tray only
 * if the icon exists, and runs the message loop until exit.
 */
#include "app/interactive.h"

#include <stdexcept>

#include "ui/desktop_shell.h"
#include "ui/single_instance.h"

namespace solvanexus {

int RunInteractive(const std::vector<std::string>& args) {
  const bool startup = args.size() == 2 && args[1] == "--startup";
  DesktopShell::RequireDesktop();
  const std::optional<std::filesystem::path> folder = DefaultInstanceFolder();
  if (!folder) throw std::runtime_error("Instance folder unavailable");
  std::unique_ptr<SingleInstance> instance = SingleInstance::Claim(*folder);
  if (!instance) {
    // Another start runs: an autostart leaves it alone, a start by hand
    // brings its window forward.
    if (!startup) SingleInstance::RaiseRunning(*folder);
    return 0;
  }
  // The program name falls back to a fixed string when `args` is empty.
  DesktopShell shell(args.empty() ? "solvanexus" : args[0]);
  shell.LoadInstallationIdentity();
  shell.CreateMainWindow();
  shell.StartTimers();
  shell.StartPublicRoute();
  const bool tray = shell.CreateTrayIcon();
  shell.ListenForLaterStarts(std::move(instance));
  shell.ShowMainWindow(tray && DesktopShell::StartInTray());
  return shell.RunMessageLoop();
}

}  // namespace solvanexus
