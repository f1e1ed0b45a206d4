#ifndef SOLVANEXUS_UI_DESKTOP_SHELL_H_
#define SOLVANEXUS_UI_DESKTOP_SHELL_H_

#include <memory>
#include <string>

namespace solvanexus {

class MainWindow;
class SingleInstance;

// The desktop program's pieces in the order the interactive start brings
// them up: the application object, the main window with its session
// runner, the other windows, the tray icon, the timers and the public
// route, and the message loop. Window thread (the thread that made it).
class DesktopShell {
 public:
  // Throws "No X11 display (DISPLAY is not set)" or "Cannot open X11
  // display " + name when there is no desktop to show windows on.
  static void RequireDesktop();

  // Makes the application object; `program` is argv[0].
  explicit DesktopShell(const std::string& program);
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // This computer's public ID from the installation secret; throws "Account
  // HTTPS request failed" when the secret cannot be loaded or made.
  void LoadInstallationIdentity();
  // The main window (hidden), the sessions it runs, the windows of the
  // other parts, the key routing and the safety hotkey. Also starts the
  // local preview worker.
  void CreateMainWindow();
  // The club device (15 s) and public route (10 s) timers.
  void StartTimers();
  // The first public route update.
  void StartPublicRoute();
  // Tray mode on; false when the desktop shows no tray icon.
  bool CreateTrayIcon();
  // Keeps this start's claim and brings the window forward whenever a
  // later start asks.
  void ListenForLaterStarts(std::unique_ptr<SingleInstance> instance);
  // Shows the window unless `hidden`.
  void ShowMainWindow(bool hidden);
  // The "StartInTray" setting is on.
  static bool StartInTray();
  // Runs until the program ends; the exit code.
  int RunMessageLoop();

  // After CreateMainWindow (the window self-tests drive it).
  MainWindow& window();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_DESKTOP_SHELL_H_
