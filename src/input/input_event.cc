#include "input/input_event.h"

#include <stdexcept>

#include "base/byte_order.h"

namespace solvanexus {

std::array<uint8_t, kInputEventSize> WriteInputEvent(const InputEvent& event) {
  return {
      static_cast<uint8_t>(event.action), static_cast<uint8_t>(event.x >> 8),
      static_cast<uint8_t>(event.x),      static_cast<uint8_t>(event.y >> 8),
      static_cast<uint8_t>(event.y),      static_cast<uint8_t>(event.key >> 8),
      static_cast<uint8_t>(event.key)};
}

InputEvent ReadInputEvent(std::span<const uint8_t> payload) {
  if (payload.size() != kInputEventSize) {
    throw std::runtime_error("Invalid input length");
  }
  const uint8_t action = payload[0];
  const InputEvent event{
      static_cast<InputAction>(action), LoadBigEndian16(&payload[1]),
      LoadBigEndian16(&payload[3]), LoadBigEndian16(&payload[5])};
  const bool key_action = event.action == InputAction::kKeyDown ||
                          event.action == InputAction::kKeyUp;
  if (action < 1 || action > 8 ||
      (key_action && (event.key < kMinInputKey || event.key > kMaxInputKey))) {
    throw std::runtime_error("Invalid input action");
  }
  return event;
}

}  // namespace solvanexus
