/*
 * Turns the Viewer window's mouse and key messages into InputEvent values ready for queueing.
 * PointerMapper::Map drops messages by picture rectangle, rate-limits moves through last_move_,
 * and scales positions with MapAxis. KeyInputEvent only filters codes. The throttle compares each
 * move with the previous forwarded one, so one mapper should see a window's messages in time
 * order.
 */
#include "input/viewer_input_events.h"

#include <algorithm>

#include "platform/virtual_keys.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;

constexpr auto kMoveInterval = 16ms;

// Scales the offset so the first pixel gives 0 and the last gives 65535: with extent 1920,
// position 1919 gives 1919*65535/1919 = 65535 and 960 gives 32784. 64-bit math keeps the product
// from overflowing, the divisor floor of 1 avoids division by zero for a one-pixel extent, and the
// clamp pins releases outside the picture to the edge.
uint16_t MapAxis(int32_t position, int32_t origin, int32_t extent) {
  const int64_t scaled = (int64_t{position} - origin) * 65535 /
                         std::max<int64_t>(int64_t{extent} - 1, 1);
  return static_cast<uint16_t>(std::clamp<int64_t>(scaled, 0, 65535));
}

InputAction ActionOf(PointerMessage message) {
  switch (message) {
    case PointerMessage::kMove:
      return InputAction::kMouseMove;
    case PointerMessage::kLeftDown:
      return InputAction::kLeftDown;
    case PointerMessage::kLeftUp:
      return InputAction::kLeftUp;
    case PointerMessage::kRightDown:
      return InputAction::kRightDown;
    case PointerMessage::kRightUp:
      return InputAction::kRightUp;
  }
  // Reached only for a value outside the listed enumerators.
  return InputAction::kMouseMove;
}

}  // namespace

std::optional<InputEvent> PointerMapper::Map(PointerMessage message, int32_t x,
                                             int32_t y,
                                             const PictureRect& picture,
                                             TimePoint now) {
  // An empty picture forwards nothing, not even a button release.
  if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
  const bool inside = x >= picture.left && x - picture.left < picture.width &&
                      y >= picture.top && y - picture.top < picture.height;
  const bool release =
      message == PointerMessage::kLeftUp || message == PointerMessage::kRightUp;
  if (!inside && !release) return std::nullopt;
  if (message == PointerMessage::kMove) {
    // Only forwarded moves update the time: moves every 10 ms at 0, 10, 20, 30 and 40 ms forward
    // those at 0, 20 and 40. Moves outside the picture return earlier and leave it untouched.
    if (last_move_ && now - *last_move_ < kMoveInterval) return std::nullopt;
    last_move_ = now;
  }
  return InputEvent{ActionOf(message), MapAxis(x, picture.left, picture.width),
                    MapAxis(y, picture.top, picture.height), 0};
}

std::optional<InputEvent> KeyInputEvent(uint16_t key, bool down) {
  if (key == kVkF9 || key < kMinInputKey || key > kMaxInputKey) {
    return std::nullopt;
  }
  return InputEvent{down ? InputAction::kKeyDown : InputAction::kKeyUp, 0, 0,
                    key};
}

}  // namespace solvanexus
