/*
 * Starts a private X screen with openbox as its window manager and answers whether a window asks
 * for attention. The constructor points DISPLAY at that screen before forking, so the window
 * manager and later toolkit code reach it. It then polls the root window until the manager
 * announces itself. DemandsAttention reads the urgency hint and the _NET_WM_STATE property through
 * the shared Atoms helper.
 */
#include "x11_window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/linux/x11_test_screen.h"

namespace solvanexus::testing {
namespace {

// The atoms of `property` on `window` (at most 64).
std::vector<Atom> Atoms(Display* display, Window window, const char* property,
                        Atom type_wanted) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  std::vector<Atom> atoms;
  // Requests 64 items of 32-bit data starting at offset 0. A missing property, a failed call or a
  // type other than type_wanted leaves the list empty.
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False),
                         0, 64, False, type_wanted, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    const auto* values = reinterpret_cast<const Atom*>(data);
    atoms.assign(values, values + count);
    // Xlib allocates the returned buffer, so it is freed here once copied.
    XFree(data);
  }
  return atoms;
}

}  // namespace

ManagedX11Screen::ManagedX11Screen()
    : screen_(std::make_unique<X11TestScreen>(1024, 768)) {
  setenv("DISPLAY", screen_->name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // DISPLAY and QT_QPA_PLATFORM are set before the fork, so the child inherits the private screen.
  window_manager_ = fork();
  if (window_manager_ == 0) {
    execlp("openbox", "openbox", "--sm-disable", nullptr);
    // Reached only when execlp fails. _exit leaves at once with 127, so the child runs none of the
    // parent's exit handlers or destructors.
    _exit(127);
  }
  // The window manager is up once it names its check window on the root.
  for (int i = 0; i < 200; ++i) {
    if (!Atoms(screen_->display(), screen_->root(), "_NET_SUPPORTING_WM_CHECK",
               XA_WINDOW)
             .empty()) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("openbox did not start");
}

ManagedX11Screen::~ManagedX11Screen() {
  // Stops openbox and reaps it so no zombie process is left behind.
  kill(window_manager_, SIGTERM);
  waitpid(window_manager_, nullptr, 0);
}

bool ManagedX11Screen::DemandsAttention(unsigned long window) {
  Display* display = screen_->display();
  // Makes the server process every pending request on this connection before the properties are
  // read.
  XSync(display, False);
  bool urgent = false;
  if (XWMHints* hints = XGetWMHints(display, window)) {
    urgent = (hints->flags & XUrgencyHint) != 0;
    XFree(hints);
  }
  const Atom wanted =
      XInternAtom(display, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
  // Either source alone is enough: the urgency hint set by the hint check above stays true even
  // when the state list lacks the atom.
  for (Atom atom : Atoms(display, window, "_NET_WM_STATE", XA_ATOM)) {
    urgent |= atom == wanted;
  }
  return urgent;
}

}  // namespace solvanexus::testing
