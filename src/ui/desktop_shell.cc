/*
 * Owns the desktop program's process-wide pieces and starts them in steps: the Qt application,
 * session state, safety hotkey, main window, desktop session, public route, tray icon,
 * single-instance listener and two timers. The main window's notices drive the public route, and
 * the timers send the device heartbeat and route updates. Each step reads what earlier steps
 * stored in Parts, so the window must exist before the route, tray, listener and timers are set
 * up.
 */
#include "ui/desktop_shell.h"

#include <QApplication>
#include <QSysInfo>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "platform/safety_hotkey.h"
#include "service/installation_identity.h"
#include "service/public_route.h"
#include "service/service_worker.h"
#include "session/session_state.h"
#include "ui/desktop_parts.h"
#include "ui/desktop_session.h"
#include "ui/key_router.h"
#include "ui/main_window.h"
#include "ui/qt_translations.h"
#include "ui/single_instance.h"
#include "ui/startup_options.h"
#include "ui/tray_icon.h"
#include "ui/ui_style.h"

// After Qt: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace solvanexus {

// All state is kept here so that lambdas can capture it by reference for the shell's life.
struct DesktopShell::Parts {
  std::string program;
  int argc = 1;
  // Qt keeps references to argc and argv, so they live beside the application, with argv[0]
  // pointing into `program`.
  char* argv[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app;
  SessionState state;
  std::unique_ptr<SafetyHotkey> hotkey;
  std::string public_id;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DesktopSession> session;
  TrayIcon* tray = nullptr;
  std::unique_ptr<SingleInstance> instance;
  std::unique_ptr<PublicRoute> route;
  QTimer device_timer;
  QTimer route_timer;
};

// Failing here with an exception replaces Qt's own process exit when no display is found. The
// display is opened only to check that it answers.
void DesktopShell::RequireDesktop() {
  // A platform chosen by hand (e.g. offscreen) needs no X server.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  // Qt would end the process without a desktop; this is a start-up failure.
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    throw std::runtime_error("No X11 display (DISPLAY is not set)");
  }
  Display* display = XOpenDisplay(name);
  if (!display) {
    throw std::runtime_error(std::string("Cannot open X11 display ") + name);
  }
  XCloseDisplay(display);
}

DesktopShell::DesktopShell(const std::string& program)
    : parts_(std::make_unique<Parts>()) {
  parts_->program = program;
  parts_->argv[0] = parts_->program.data();
  parts_->app = std::make_unique<QApplication>(parts_->argc, parts_->argv);
  // Closing the window hides it into the tray; only "Выйти" ends.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setFont(TextFont());
  LoadQtTranslations();
}

// The route goes first, so nothing reaches it while the window shuts down; then the window is quit
// and destroyed, then the session.
DesktopShell::~DesktopShell() {
  parts_->route.reset();
  if (parts_->window) parts_->window->Quit();
  parts_->window.reset();
  parts_->session.reset();
}

void DesktopShell::LoadInstallationIdentity() {
  parts_->public_id = PublicIdFromSecret(LoadInstallationSecret());
}

// Order matters: the window takes the hotkey, the session takes the window, the window takes the
// session's runner, and the parts are installed last, before showing.
void DesktopShell::CreateMainWindow() {
  Parts& p = *parts_;
  p.hotkey = MakeSafetyHotkey();
  p.window = std::make_unique<MainWindow>(p.state, *p.hotkey);
  MainWindow& window = *p.window;
  window.SetPublicId(p.public_id);
  p.session = std::make_unique<DesktopSession>(p.state, window);
  window.set_session_runner(p.session->Runner());
  QApplication::instance()->installEventFilter(new KeyRouter(window));
  QObject::connect(
      &window, &MainWindow::Notice, &window, [&p](SessionNotice notice) {
        // Notices are ignored until StartPublicRoute has made a route, and always when it could
        // not.
        if (!p.route) return;
        if (notice.event == SessionEvent::kRouteAnswer) {
          p.route->OnRouteAnswer();
          // Offered only while the service answers for it.
          p.window->SetPublicRouteState(p.route->route_confirmed() &&
                                                p.route->last_status() == 200
                                            ? PublicRouteState::kConfirmed
                                            : PublicRouteState::kUnavailable);
        } else if (notice.event == SessionEvent::kStatusChanged) {
          // On a status change the route is given the current internet ID.
          p.route->OnStatusChanged(p.state.internet_id());
        }
      });
  InstallDesktopParts(window, *p.session);
}

void DesktopShell::StartTimers() {
  Parts& p = *parts_;
  // The heartbeat callback is optional; it is set by the installed parts.
  QObject::connect(&p.device_timer, &QTimer::timeout, p.window.get(), [&p] {
    if (p.window->parts().device_heartbeat)
      p.window->parts().device_heartbeat();
  });
  QObject::connect(&p.route_timer, &QTimer::timeout, p.window.get(), [&p] {
    if (p.route) p.route->SendRouteUpdate(p.state.internet_id());
  });
  // The heartbeat runs every 15 seconds and route updates every 10 seconds.
  p.device_timer.start(15000);
  p.route_timer.start(10000);
}

void DesktopShell::StartPublicRoute() {
  Parts& p = *parts_;
  const std::optional<std::filesystem::path> lock = DefaultRouteLockFile();
  // Without a lock file or a public ID, the route stays null, so its timer and notices do nothing.
  if (!lock || p.public_id.empty()) {
    p.window->SetPublicRouteState(PublicRouteState::kUnavailable);
    return;
  }
  p.route = std::make_unique<PublicRoute>(
      p.window->notifier(), DefaultAccountApi(), p.public_id,
      [] { return LoadInstallationSecret(); },
      [] { return QSysInfo::machineHostName().toStdString(); }, *lock);
  // The first update is sent at once instead of waiting 10 seconds for the timer.
  p.route->SendRouteUpdate(p.state.internet_id());
}

bool DesktopShell::CreateTrayIcon() {
  Parts& p = *parts_;
  p.tray = new TrayIcon(*p.window);
  p.window->set_tray(p.tray);
  // The result tells whether the tray icon could be set up.
  return p.tray->Ensure();
}

void DesktopShell::ListenForLaterStarts(
    std::unique_ptr<SingleInstance> instance) {
  Parts& p = *parts_;
  p.instance = std::move(instance);
  // A later start of the program restores and raises this window.
  p.instance->Listen([&p] { p.window->RestoreAndRaise(); });
}

void DesktopShell::ShowMainWindow(bool hidden) {
  // The window is fitted even when it starts hidden, so a later restore uses the fitted size.
  parts_->window->FitToScreen();
  if (!hidden) parts_->window->show();
}

bool DesktopShell::StartInTray() {
  return DefaultStartupOptions().IsStartInTray();
}

int DesktopShell::RunMessageLoop() { return QApplication::exec(); }

MainWindow& DesktopShell::window() { return *parts_->window; }

}  // namespace solvanexus
