/*
 * Test double for InputInjector that turns each call into one text line under a mutex, so
 * injections may come from any thread and a test later takes the lines in the order they were
 * added.
 */
#ifndef SOLVANEXUS_TESTS_SUPPORT_RECORDING_INPUT_INJECTOR_H_
#define SOLVANEXUS_TESTS_SUPPORT_RECORDING_INPUT_INJECTOR_H_

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/input_injector.h"

namespace solvanexus::testing {

// Records every injection as one line: "move X Y", "left down X Y",
// "right up", "key down K", ... Thread-safe.
class RecordingInputInjector : public InputInjector {
 public:
  void MoveMouse(uint16_t x, uint16_t y) override {
    Add("move " + std::to_string(x) + " " + std::to_string(y));
  }
  void MouseButtonAt(MouseButton button, bool down, uint16_t x,
                     uint16_t y) override {
    // Name gives "left" only for kLeft and "right" for any other button; a left press at (10, 20)
    // records "left down 10 20".
    Add(Name(button) + (down ? " down " : " up ") + std::to_string(x) + " " +
        std::to_string(y));
  }
  void ReleaseMouseButton(MouseButton button) override {
    Add(Name(button) + " up");
  }
  // Keys are recorded by numeric code, e.g. "key up 65".
  void Key(uint16_t virtual_key, bool down) override {
    Add(std::string(down ? "key down " : "key up ") +
        std::to_string(virtual_key));
  }

  std::vector<std::string> Take() {
    std::lock_guard lock(lock_);
    // Swaps in an empty vector under the lock, so each line is returned by exactly one Take and
    // later calls see only newer lines.
    return std::exchange(lines_, {});
  }

 private:
  static std::string Name(MouseButton button) {
    return button == MouseButton::kLeft ? "left" : "right";
  }
  void Add(std::string line) {
    std::lock_guard lock(lock_);
    lines_.push_back(std::move(line));
  }

  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_RECORDING_INPUT_INJECTOR_H_
