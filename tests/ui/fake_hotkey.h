#ifndef SOLVANEXUS_TESTS_UI_FAKE_HOTKEY_H_
#define SOLVANEXUS_TESTS_UI_FAKE_HOTKEY_H_

#include <functional>

#include "platform/safety_hotkey.h"

namespace solvanexus::testing {

// The safety hotkey of the window tests: registers unless `available` is
// off; Press() acts as the key combination.
class FakeHotkey : public SafetyHotkey {
 public:
  bool Register(std::function<void()> pressed) override {
    if (!available) return false;
    pressed_ = std::move(pressed);
    registered = true;
    return true;
  }
  void Unregister() override {
    registered = false;
    pressed_ = nullptr;
  }
  void Press() { pressed_(); }

  bool available = true;
  bool registered = false;

 private:
  std::function<void()> pressed_;
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_UI_FAKE_HOTKEY_H_
