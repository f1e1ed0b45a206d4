// The Host's pointer on X11: position from the server, shape from XFIXES.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/linux/x11_display.h"
#include "platform/pointer_source.h"

namespace solvanexus {
namespace {

// A premultiplied channel back to straight alpha, rounded.
uint8_t Unpremultiply(uint32_t channel, uint32_t alpha) {
  if (alpha == 0) return 0;
  return uint8_t(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

class X11PointerSource : public PointerSource {
 public:
  explicit X11PointerSource(const std::string& display_name)
      : display_(OpenX11Display(display_name)) {
    Display* d = display_.get();
    root_ = DefaultRootWindow(d);
    int error_base;
    if (XFixesQueryExtension(d, &fixes_event_base_, &error_base)) {
      has_fixes_ = true;
      // Shape changes arrive as events, so sampling needs no shape read.
      XFixesSelectCursorInput(d, root_, XFixesDisplayCursorNotifyMask);
    }
    if (XRRQueryExtension(d, &randr_event_base_, &error_base)) {
      has_randr_ = true;
      XRRSelectInput(d, root_, RRScreenChangeNotifyMask);
    }
    monitor_ = PrimaryMonitor(d);
    if (has_fixes_) {
      if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
        shape_id_ = uint64_t(image->cursor_serial) + 1;
        XFree(image);
      }
    }
  }

  std::optional<PointerSample> Sample() override {
    Display* d = display_.get();
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (has_fixes_ && event.type == fixes_event_base_ + XFixesCursorNotify) {
        shape_id_ = uint64_t(reinterpret_cast<XFixesCursorNotifyEvent&>(event)
                                 .cursor_serial) +
                    1;
      } else if (has_randr_ &&
                 event.type == randr_event_base_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        monitor_ = PrimaryMonitor(d);
      }
    }
    if (X11ConnectionLost(d)) return std::nullopt;
    Window root_return, child;
    int root_x, root_y, window_x, window_y;
    unsigned mask;
    const bool same_screen =
        XQueryPointer(d, root_, &root_return, &child, &root_x, &root_y,
                      &window_x, &window_y, &mask);
    if (monitor_.width <= 0 || monitor_.height <= 0) return std::nullopt;
    PointerSample sample;
    sample.screen_width = monitor_.width;
    sample.screen_height = monitor_.height;
    // On another screen of the display the pointer is not on ours.
    sample.showing = same_screen;
    sample.x = root_x - monitor_.x;
    sample.y = root_y - monitor_.y;
    sample.shape_id = shape_id_;
    return sample;
  }

  std::optional<PointerIcon> CaptureShape() override {
    if (!has_fixes_ || X11ConnectionLost(display_.get())) return std::nullopt;
    XFixesCursorImage* image = XFixesGetCursorImage(display_.get());
    if (image == nullptr) return std::nullopt;
    shape_id_ = uint64_t(image->cursor_serial) + 1;
    std::optional<PointerIcon> icon;
    if (image->width > 0 && image->height > 0 &&
        image->width <= kMaxPointerIconSide &&
        image->height <= kMaxPointerIconSide && image->xhot < image->width &&
        image->yhot < image->height) {
      icon = ToIcon(*image);
    }
    XFree(image);
    return icon;
  }

 private:
  // A colour shape: straight-alpha pixels and an AND mask that lets the
  // screen through where the shape is fully transparent, rows bottom-up.
  static PointerIcon ToIcon(const XFixesCursorImage& image) {
    PointerIcon icon;
    icon.width = image.width;
    icon.height = image.height;
    icon.hotspot_x = image.xhot;
    icon.hotspot_y = image.yhot;
    const size_t mask_stride = (size_t(icon.width) + 31) / 32 * 4;
    icon.mask.assign(mask_stride * icon.height, 0);
    icon.colour.resize(size_t(icon.width) * icon.height * 4);
    for (uint32_t row = 0; row < icon.height; ++row) {
      const uint32_t out_row = icon.height - 1 - row;
      for (uint32_t x = 0; x < icon.width; ++x) {
        // Each pixel is a premultiplied ARGB value in an unsigned long.
        const uint32_t argb = uint32_t(image.pixels[row * image.width + x]);
        const uint32_t alpha = argb >> 24;
        uint8_t* out = &icon.colour[(size_t(out_row) * icon.width + x) * 4];
        out[0] = Unpremultiply(argb & 0xff, alpha);
        out[1] = Unpremultiply(argb >> 8 & 0xff, alpha);
        out[2] = Unpremultiply(argb >> 16 & 0xff, alpha);
        out[3] = uint8_t(alpha);
        if (alpha == 0) {
          icon.mask[out_row * mask_stride + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
      }
    }
    return icon;
  }

  DisplayHandle display_;
  Window root_ = 0;
  bool has_fixes_ = false;
  bool has_randr_ = false;
  int fixes_event_base_ = 0;
  int randr_event_base_ = 0;
  TileRect monitor_;
  uint64_t shape_id_ = 0;
};

}  // namespace

std::unique_ptr<PointerSource> MakePointerSource(const std::string& display) {
  return std::make_unique<X11PointerSource>(display);
}

}  // namespace solvanexus
