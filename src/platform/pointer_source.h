#ifndef SOLVANEXUS_PLATFORM_POINTER_SOURCE_H_
#define SOLVANEXUS_PLATFORM_POINTER_SOURCE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace solvanexus {

// Largest pointer shape side that travels, in pixels.
inline constexpr uint32_t kMaxPointerIconSide = 128;

// A pointer shape in the layout of a standard cursor, free of any window
// system: the Host captures it, the Viewer receives it and its window layer
// turns it into a cursor. Immutable once made; shared by reference.
//
// `mask`: 1 bit per pixel (most significant bit first), rows bottom-up, each
// row padded to 32 bits. A colour shape has `height` rows (the AND mask); a
// monochrome shape has 2 × `height` rows, the AND mask followed by the XOR
// mask. `colour`: empty for a monochrome shape, else `width` × `height`
// blue, green, red, alpha pixels (straight alpha), rows bottom-up.
struct PointerIcon {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t hotspot_x = 0;
  uint32_t hotspot_y = 0;
  std::vector<uint8_t> mask;
  std::vector<uint8_t> colour;

  bool operator==(const PointerIcon&) const = default;
};

using SharedPointerIcon = std::shared_ptr<const PointerIcon>;

// Where the pointer is and which shape it shows, read in one go.
struct PointerSample {
  // Primary screen size in pixels.
  int32_t screen_width = 0;
  int32_t screen_height = 0;
  // The pointer is shown (not hidden by the application under it).
  bool showing = false;
  // Position in screen pixels; may lie outside the screen.
  int32_t x = 0;
  int32_t y = 0;
  // Names the current shape: it changes whenever the shape does and is
  // never reused for another shape while the source lives; 0 when there is
  // no shape to read.
  uint64_t shape_id = 0;
};

// The Host's pointer as the screen shows it. One thread uses a source.
class PointerSource {
 public:
  virtual ~PointerSource() = default;

  // The pointer now; nullopt when it cannot be read.
  virtual std::optional<PointerSample> Sample() = 0;

  // The current shape; nullopt when it cannot be read or does not fit the
  // layout above (a side of 0 or above 128, the hotspot outside).
  virtual std::optional<PointerIcon> CaptureShape() = 0;
};

// The pointer of this computer's primary screen, read through its own
// connection to the X display `display` (empty: $DISPLAY). Throws
// std::runtime_error naming what is missing when there is no display.
std::unique_ptr<PointerSource> MakePointerSource(
    const std::string& display = {});

// The pointer of synthetic sessions: a 1280 × 720 screen and the standard
// arrow (32 × 32, monochrome, hotspot at its tip) moving along y = 200, 11
// pixels further at each sample, wrapping at 1280.
std::unique_ptr<PointerSource> MakeSyntheticPointerSource();

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_POINTER_SOURCE_H_
