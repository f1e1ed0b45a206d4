#ifndef SOLVANEXUS_INPUT_VIEWER_INPUT_EVENTS_H_
#define SOLVANEXUS_INPUT_VIEWER_INPUT_EVENTS_H_

#include <chrono>
#include <cstdint>
#include <optional>

#include "input/input_event.h"

namespace solvanexus {

// Where the remote picture lies in the Viewer's window, in pixels.
struct PictureRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

enum class PointerMessage : uint8_t {
  kMove,
  kLeftDown,
  kLeftUp,
  kRightDown,
  kRightUp,
};

// Turns the Viewer window's mouse messages into input events: positions
// inside the picture map to 0..65535 (the last column or row to 65535);
// messages outside it are not forwarded, except the button releases, which
// always go (clamped) so that a drag leaving the picture still ends; a move
// within 16 ms of the last forwarded one is dropped. Window thread only.
class PointerMapper {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The event to queue for `message` at window position (`x`, `y`), or
  // nothing when it is not forwarded.
  std::optional<InputEvent> Map(PointerMessage message, int32_t x, int32_t y,
                                const PictureRect& picture, TimePoint now);

 private:
  std::optional<TimePoint> last_move_;
};

// The event for a key message of virtual-key code `key`, or nothing when it
// is not forwarded (F9, which opens the diagnostics window, and codes
// outside 8 to 254).
std::optional<InputEvent> KeyInputEvent(uint16_t key, bool down);

}  // namespace solvanexus

#endif  // SOLVANEXUS_INPUT_VIEWER_INPUT_EVENTS_H_
