/*
 * Manages Xlib connections. It installs process-wide handlers once, so X errors and lost
 * connections never end the process. A mutex-guarded set records each connection whose server went
 * away until it is closed. Errors are routed to a per-thread trap for one display, and Sync reads
 * them after a round trip. PrimaryMonitor reads the RandR primary output's geometry and falls back
 * to the root window's.
 */
#include "platform/linux/x11_display.h"

#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>

namespace solvanexus {
namespace {

struct TrapState {
  Display* display = nullptr;
  int error_code = 0;
};
// Errors are delivered on the thread that reads the connection, which is
// the thread that owns it.
thread_local TrapState* active_trap = nullptr;

// Keeps only the first error for the trapped display on this thread; all other errors are dropped.
int OnXError(Display* display, XErrorEvent* event) {
  if (active_trap != nullptr && active_trap->display == display &&
      active_trap->error_code == 0) {
    active_trap->error_code = event->error_code;
  }
  return 0;
}

thread_local TrapState trap_state;

std::mutex lost_mutex;
std::set<Display*> lost_displays;

// A lost connection (the X server ended) must not end the process: the
// connection is left dead and noted as lost.
int OnIoError(Display* display) {
  std::lock_guard lock(lost_mutex);
  lost_displays.insert(display);
  return 0;
}
// An exit handler that returns keeps the process running after the connection dies.
void OnIoErrorExit(Display*, void*) {}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
  XCloseDisplay(display);
  std::lock_guard lock(lost_mutex);
  // The entry is erased after closing, so a later connection reusing the same address is not
  // reported as lost.
  lost_displays.erase(display);
}

bool X11ConnectionLost(Display* display) {
  std::lock_guard lock(lost_mutex);
  return lost_displays.count(display) > 0;
}

DisplayHandle OpenX11Display(const std::string& name) {
  static std::once_flag handler_once;
  // The handlers are global to the process, so they are set only once, whichever thread opens
  // first.
  std::call_once(handler_once, [] {
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnIoError);
  });
  const char* env = std::getenv("DISPLAY");
  if (name.empty() && (env == nullptr || *env == '\0')) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    throw std::runtime_error(
        wayland != nullptr && *wayland != '\0'
            ? "No X11 display (DISPLAY is not set) on this Wayland session"
            : "No X11 display (DISPLAY is not set)");
  }
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) {
    throw std::runtime_error("Cannot open X11 display " +
                             (name.empty() ? std::string(env) : name));
  }
  XSetIOErrorExitHandler(display, OnIoErrorExit, nullptr);
  return DisplayHandle(display);
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
  // Starts each trap with no error recorded, so the thread-local state from an earlier trap does
  // not leak in.
  trap_state = {display_, 0};
  active_trap = &trap_state;
}

X11ErrorTrap::~X11ErrorTrap() { active_trap = nullptr; }

bool X11ErrorTrap::Sync() {
  // XSync waits for the server to answer every earlier request, so their errors have reached
  // OnXError before the check.
  XSync(display_, False);
  const bool ok = trap_state.error_code == 0;
  trap_state.error_code = 0;
  return ok;
}

TileRect PrimaryMonitor(Display* display) {
  const Window root = DefaultRootWindow(display);
  TileRect monitor;
  Window root_return;
  int x, y;
  unsigned width = 0, height = 0, border, depth;
  if (XGetGeometry(display, root, &root_return, &x, &y, &width, &height,
                   &border, &depth)) {
    monitor = {0, 0, int(width), int(height)};
  }
  int event_base, error_base;
  // Without RandR, the root window's size stands.
  if (!XRRQueryExtension(display, &event_base, &error_base)) return monitor;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (resources == nullptr) return monitor;
  const RROutput primary = XRRGetOutputPrimary(display, root);
  XRROutputInfo* output =
      primary ? XRRGetOutputInfo(display, resources, primary) : nullptr;
  if (output != nullptr && output->crtc != 0) {
    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
      // A CRTC with no size (for example, a disabled one) keeps the fallback.
      if (crtc->width > 0 && crtc->height > 0) {
        monitor = {crtc->x, crtc->y, int(crtc->width), int(crtc->height)};
      }
      XRRFreeCrtcInfo(crtc);
    }
  }
  if (output != nullptr) XRRFreeOutputInfo(output);
  XRRFreeScreenResources(resources);
  return monitor;
}

}  // namespace solvanexus
