/*
 * Shows a solid-coloured rectangle on the X display, placed relative to the primary monitor's
 * top-left corner, through one window on the marker's own connection. The window is created
 * unmapped at construction. Show moves, resizes, recolours and raises it. Hide unmaps it. Both
 * sync, so the change has reached the server when they return.
 */
#include <X11/Xlib.h>

#include "platform/linux/x11_display.h"
#include "platform/screen_marker.h"

namespace solvanexus {
namespace {

class X11ScreenMarker : public ScreenMarker {
 public:
  explicit X11ScreenMarker(const std::string& display_name)
      : display_(OpenX11Display(display_name)) {
    Display* d = display_.get();
    XSetWindowAttributes attributes{};
    // Not managed: no frame, no focus, placed exactly.
    attributes.override_redirect = True;
    // Starts as a 1 × 1 unmapped window at the root origin; Show gives it its real place and size.
    window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect, &attributes);
  }

  ~X11ScreenMarker() override { XDestroyWindow(display_.get(), window_); }

  void Show(const BoxRect& area, uint32_t rgb) override {
    Display* d = display_.get();
    const TileRect monitor = PrimaryMonitor(d);
    XMoveResizeWindow(d, window_, monitor.x + area.left, monitor.y + area.top,
                      area.right - area.left, area.bottom - area.top);
    XSetWindowBackground(d, window_, rgb);
    XMapRaised(d, window_);
    // A new background does not repaint what is already shown, so the window is cleared to paint
    // the colour at once.
    XClearWindow(d, window_);
    XSync(d, False);
  }

  void Hide() override {
    XUnmapWindow(display_.get(), window_);
    XSync(display_.get(), False);
  }

 private:
  DisplayHandle display_;
  Window window_ = 0;
};

}  // namespace

std::unique_ptr<ScreenMarker> MakeScreenMarker(const std::string& display) {
  return std::make_unique<X11ScreenMarker>(display);
}

}  // namespace solvanexus
