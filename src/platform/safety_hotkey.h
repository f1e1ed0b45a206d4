#ifndef SOLVANEXUS_PLATFORM_SAFETY_HOTKEY_H_
#define SOLVANEXUS_PLATFORM_SAFETY_HOTKEY_H_

#include <functional>
#include <memory>
#include <string>

namespace solvanexus {

// The Host's safety stop, Ctrl+Alt+F10, taken for the whole desktop while a
// Host session runs, whatever window has the keyboard. Held keys do not
// repeat the stop. Register and Unregister from one thread (the window
// thread).
class SafetyHotkey {
 public:
  virtual ~SafetyHotkey() = default;

  // Takes the combination; `pressed` then runs on a thread of the hotkey's
  // own at each press. False when the desktop refuses it (another program
  // holds it, or there is no desktop); nothing is taken then.
  virtual bool Register(std::function<void()> pressed) = 0;
  // Gives the combination back; nothing runs `pressed` after it returns.
  // Does nothing when not registered.
  virtual void Unregister() = 0;
};

// The desktop's hotkey on the X display `display` (empty: $DISPLAY). Never
// throws: a missing display makes every Register fail.
std::unique_ptr<SafetyHotkey> MakeSafetyHotkey(const std::string& display = {});

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_SAFETY_HOTKEY_H_
