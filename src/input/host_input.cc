#include "input/host_input.h"

#include "base/rights.h"
#include "input/input_event.h"

namespace solvanexus {

void HostInput::InjectInput(std::span<const uint8_t> payload, int rights,
                            bool stopping) {
  const InputEvent event = ReadInputEvent(payload);
  std::lock_guard lock(lock_);
  if (!gate_ || stopping || !(rights & kRightControl)) return;
  switch (event.action) {
    case InputAction::kMouseMove:
      injector_.MoveMouse(event.x, event.y);
      break;
    case InputAction::kLeftDown:
      injector_.MouseButtonAt(MouseButton::kLeft, true, event.x, event.y);
      left_held_ = true;
      break;
    case InputAction::kLeftUp:
      if (!left_held_) break;
      injector_.MouseButtonAt(MouseButton::kLeft, false, event.x, event.y);
      left_held_ = false;
      break;
    case InputAction::kRightDown:
      injector_.MouseButtonAt(MouseButton::kRight, true, event.x, event.y);
      right_held_ = true;
      break;
    case InputAction::kRightUp:
      if (!right_held_) break;
      injector_.MouseButtonAt(MouseButton::kRight, false, event.x, event.y);
      right_held_ = false;
      break;
    case InputAction::kKeyDown:
      injector_.Key(event.key, true);
      held_keys_.insert(event.key);
      break;
    case InputAction::kKeyUp:
      if (held_keys_.erase(event.key) == 0) break;
      injector_.Key(event.key, false);
      break;
    case InputAction::kReleaseAll:
      ReleaseAllLocked();
      break;
  }
}

void HostInput::ReleaseAllInput() {
  std::lock_guard lock(lock_);
  ReleaseAllLocked();
}

void HostInput::ReleaseAllLocked() {
  for (const uint16_t key : held_keys_) injector_.Key(key, false);
  held_keys_.clear();
  if (left_held_) injector_.ReleaseMouseButton(MouseButton::kLeft);
  if (right_held_) injector_.ReleaseMouseButton(MouseButton::kRight);
  left_held_ = right_held_ = false;
}

void HostInput::OpenInputGate(int rights, bool synthetic) {
  std::lock_guard lock(lock_);
  gate_ = (rights & kRightControl) && !synthetic;
}

void HostInput::CloseInputGate() {
  std::lock_guard lock(lock_);
  gate_ = false;
  ReleaseAllLocked();
}

bool HostInput::gate_open() const {
  std::lock_guard lock(lock_);
  return gate_;
}

}  // namespace solvanexus
