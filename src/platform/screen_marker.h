#ifndef SOLVANEXUS_PLATFORM_SCREEN_MARKER_H_
#define SOLVANEXUS_PLATFORM_SCREEN_MARKER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "video/frame.h"

namespace solvanexus {

// A solid square shown on top of everything on the primary screen, so that
// a self-test can change a known area of the real screen. One thread uses a
// marker; it disappears with the object.
class ScreenMarker {
 public:
  virtual ~ScreenMarker() = default;

  // Shows the marker over `area` (primary-screen pixels) in 0xRRGGBB.
  virtual void Show(const BoxRect& area, uint32_t rgb) = 0;
  virtual void Hide() = 0;
};

// A marker on the X display `display` (empty: $DISPLAY). Throws
// std::runtime_error naming what is missing when there is no display.
std::unique_ptr<ScreenMarker> MakeScreenMarker(const std::string& display = {});

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_SCREEN_MARKER_H_
