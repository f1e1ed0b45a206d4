#ifndef SOLVANEXUS_INPUT_INPUT_EVENT_H_
#define SOLVANEXUS_INPUT_INPUT_EVENT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace solvanexus {

inline constexpr size_t kInputEventSize = 7;
inline constexpr uint16_t kMinInputKey = 8;
inline constexpr uint16_t kMaxInputKey = 254;

enum class InputAction : uint8_t {
  kMouseMove = 1,
  kLeftDown = 2,
  kLeftUp = 3,
  kRightDown = 4,
  kRightUp = 5,
  kKeyDown = 6,
  kKeyUp = 7,
  kReleaseAll = 8,
};

// One remote mouse or keyboard event. x and y run from 0 to 65535 across the
// Host's primary screen (0 for keys and release-all); key is a Windows
// virtual-key code (8 to 254) for the two key actions, else 0.
struct InputEvent {
  InputAction action = InputAction::kMouseMove;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t key = 0;

  bool operator==(const InputEvent&) const = default;
};

// The `InputEvent` payload: action, then x, y and key big-endian.
std::array<uint8_t, kInputEventSize> WriteInputEvent(const InputEvent& event);

// Checks and reads one payload. Throws "Invalid input length" (not 7
// bytes) or "Invalid input action" (action outside 1 to 8, or a key action
// whose key lies outside 8 to 254).
InputEvent ReadInputEvent(std::span<const uint8_t> payload);

}  // namespace solvanexus

#endif  // SOLVANEXUS_INPUT_INPUT_EVENT_H_
