#ifndef SOLVANEXUS_PLATFORM_LINUX_X11_DISPLAY_H_
#define SOLVANEXUS_PLATFORM_LINUX_X11_DISPLAY_H_

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "video/frame.h"

namespace solvanexus {

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Opens its own connection to the X display `name` (empty: $DISPLAY) for one
// thread. Throws std::runtime_error naming what is missing: "No X11 display
// (DISPLAY is not set)", with " on this Wayland session" added when only
// WAYLAND_DISPLAY is set, or "Cannot open X11 display <name>".
//
// X errors on connections opened here never end the process: an error that
// no X11ErrorTrap is waiting for is ignored, and when the server goes away
// the connection stays dead and every later request fails.
DisplayHandle OpenX11Display(const std::string& name);

// True once the server of a connection from OpenX11Display went away.
bool X11ConnectionLost(Display* display);

// Notes the X errors that reach a thread for one connection while the trap
// exists (errors of requests made just before it may count too; the caller
// owns the connection, so those are its own). Traps do not nest.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits until the server has handled every request so far; true when
  // none of them failed since the trap was set or last checked.
  bool Sync();

 private:
  Display* display_;
};

// The primary monitor, in root-window pixels: the RandR primary output's area,
// else the whole root window. All zero when neither can be read.
TileRect PrimaryMonitor(Display* display);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_LINUX_X11_DISPLAY_H_
