#ifndef SOLVANEXUS_INPUT_HOST_INPUT_H_
#define SOLVANEXUS_INPUT_HOST_INPUT_H_

#include <cstdint>
#include <mutex>
#include <set>
#include <span>

#include "platform/input_injector.h"

namespace solvanexus {

// The Host's remote input: the input gate and every key and mouse button
// that injection has pressed and not yet released, so that all of them can
// be released when the session ends, the Viewer asks, or control goes.
//
// The gate is closed at first; it opens once per session when the Viewer
// confirms a session with the control right, and every closing releases
// what is held. One input lock guards the gate and the held state; the
// control receiver injects, and the stop path (any thread) closes the gate.
class HostInput {
 public:
  explicit HostInput(InputInjector& injector) : injector_(injector) {}
  HostInput(const HostInput&) = delete;
  HostInput& operator=(const HostInput&) = delete;

  // Validates one `InputEvent` payload and injects it while the gate is
  // open, the session is not `stopping` and its `rights` hold control;
  // otherwise drops it silently. Throws "Invalid input length" or "Invalid
  // input action" (see ReadInputEvent). A key-down always injects (so that
  // auto-repeat passes); a key-up or button-up only when that key or
  // button is held; release-all releases everything.
  void InjectInput(std::span<const uint8_t> payload, int rights, bool stopping);

  // Releases held keys in ascending code order, then the held buttons
  // where the pointer is.
  void ReleaseAllInput();

  // The Viewer confirmed the session: opens the gate when `rights` hold
  // control and the session is not a synthetic measurement.
  void OpenInputGate(int rights, bool synthetic);

  // Closes the gate and releases everything held.
  void CloseInputGate();

  bool gate_open() const;

 private:
  void ReleaseAllLocked();

  InputInjector& injector_;
  mutable std::mutex lock_;  // The input lock; guards everything below.
  bool gate_ = false;
  std::set<uint16_t> held_keys_;
  bool left_held_ = false;
  bool right_held_ = false;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_INPUT_HOST_INPUT_H_
