// The input is a run of InputEvent payloads, 7 bytes each. Every payload is
// either refused or read into an event that writes back to the same bytes;
// accepted events are injected through an open gate, and closing the gate
// must leave no key or button pressed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <stdexcept>

#include "input/host_input.h"
#include "input/input_event.h"

namespace {

// Tracks what is pressed; a release of something not pressed is a fault.
class PressTracker : public solvanexus::InputInjector {
 public:
  void MoveMouse(uint16_t, uint16_t) override {}
  void MouseButtonAt(solvanexus::MouseButton button, bool down, uint16_t,
                     uint16_t) override {
    Press(1000 + static_cast<int>(button), down);
  }
  void ReleaseMouseButton(solvanexus::MouseButton button) override {
    Press(1000 + static_cast<int>(button), false);
  }
  void Key(uint16_t key, bool down) override { Press(key, down); }

  std::set<int> pressed;

 private:
  void Press(int what, bool down) {
    if (down) {
      pressed.insert(what);
    } else if (pressed.erase(what) == 0) {
      std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PressTracker tracker;
  solvanexus::HostInput input(tracker);
  input.OpenInputGate(7, false);
  for (size_t offset = 0; offset < size; offset += 7) {
    const std::span<const uint8_t> payload(data + offset,
                                           std::min<size_t>(7, size - offset));
    try {
      const solvanexus::InputEvent event = solvanexus::ReadInputEvent(payload);
      const auto written = solvanexus::WriteInputEvent(event);
      if (!std::equal(written.begin(), written.end(), payload.begin(),
                      payload.end())) {
        std::abort();
      }
      input.InjectInput(payload, 7, false);
    } catch (const std::runtime_error&) {
    }
  }
  input.CloseInputGate();
  if (!tracker.pressed.empty()) std::abort();
  return 0;
}
