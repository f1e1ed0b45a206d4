#ifndef SOLVANEXUS_PLATFORM_INPUT_INJECTOR_H_
#define SOLVANEXUS_PLATFORM_INPUT_INJECTOR_H_

#include <cstdint>
#include <memory>
#include <string>

namespace solvanexus {

enum class MouseButton : uint8_t { kLeft, kRight };

// Synthesises mouse and keyboard input on the Host's desktop. Positions are
// absolute, 0 to 65535 across the primary screen in each direction (65535 is
// the last pixel column or row). Keys are Windows virtual-key codes (8 to
// 254), whatever the platform; see platform/virtual_key_keysyms.h for X11.
// Calls are made by one thread at a time (the caller holds the input lock)
// and never fail: input the desktop refuses is lost silently.
class InputInjector {
 public:
  virtual ~InputInjector() = default;

  // Moves the pointer to (x, y).
  virtual void MoveMouse(uint16_t x, uint16_t y) = 0;

  // Moves the pointer to (x, y) and presses or releases `button` there.
  virtual void MouseButtonAt(MouseButton button, bool down, uint16_t x,
                             uint16_t y) = 0;

  // Releases `button` where the pointer is, without moving it.
  virtual void ReleaseMouseButton(MouseButton button) = 0;

  // Presses (repeats, when already down) or releases one key.
  virtual void Key(uint16_t virtual_key, bool down) = 0;
};

// Injects into this computer's desktop through its own connection to the X
// display `display` (empty: $DISPLAY). Throws std::runtime_error naming what
// is missing: no display, or "X11 XTEST extension missing".
std::unique_ptr<InputInjector> MakeInputInjector(
    const std::string& display = {});

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_INPUT_INJECTOR_H_
