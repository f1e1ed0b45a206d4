/*
 * Tests HostInput, which turns 7-byte input payloads into injector calls. Events pass only while
 * the gate is open, and the gate opens only for a session that has control rights and is not
 * synthetic. The recording injector turns each injected action into a text line, and Take returns
 * and clears those lines, so each check sees only what happened since the last one. HostInput
 * tracks the keys and buttons it pressed, so unmatched releases are dropped and every release path
 * lets go of exactly what is still held.
 */
#include "input/host_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "input/input_event.h"
#include "support/errors.h"
#include "support/recording_input_injector.h"

namespace solvanexus {
namespace {

using Lines = std::vector<std::string>;
using A = InputAction;

constexpr int kViewControlChat = 7;
constexpr int kViewOnly = 1;

class HostInputTest : public ::testing::Test {
 protected:
  // Encodes the event with WriteInputEvent and passes the bytes, so each test also goes through
  // the wire format. Rights and the stopping flag are given per event.
  void Inject(A action, uint16_t x, uint16_t y, uint16_t key = 0,
              int rights = kViewControlChat, bool stopping = false) {
    const auto payload = WriteInputEvent({action, x, y, key});
    input_.InjectInput(payload, rights, stopping);
  }
  void Key(A action, uint16_t key) { Inject(action, 0, 0, key); }

  testing::RecordingInputInjector injector_;
  HostInput input_{injector_};
};

// Opening needs control rights and a session that is not synthetic. Once open, each event is still
// checked against its own rights and is dropped while stopping.
TEST_F(HostInputTest, InjectsOnlyThroughAnOpenGateWithControl) {
  EXPECT_FALSE(input_.gate_open());
  Key(A::kKeyDown, 65);  // Dropped: the gate is closed at first.
  input_.OpenInputGate(kViewOnly, false);
  EXPECT_FALSE(input_.gate_open());
  input_.OpenInputGate(kViewControlChat, true);  // Synthetic session.
  EXPECT_FALSE(input_.gate_open());
  input_.OpenInputGate(kViewControlChat, false);
  EXPECT_TRUE(input_.gate_open());
  Inject(A::kKeyDown, 0, 0, 65, kViewOnly);  // Rights checked each time.
  Inject(A::kKeyDown, 0, 0, 66, kViewControlChat, true);  // Stopping.
  EXPECT_TRUE(injector_.Take().empty());
  input_.CloseInputGate();
  EXPECT_TRUE(injector_.Take().empty());  // Nothing was held.
}

// A release for a key or button that is not held is dropped, and a repeated key down is passed on.
// Of two key ups, only the first goes through, because the key is no longer held after it. Moves
// are not tracked and always pass.
TEST_F(HostInputTest, TracksWhatItPressed) {
  input_.OpenInputGate(kViewControlChat, false);
  Inject(A::kLeftUp, 1, 2);  // Not held: nothing.
  Key(A::kKeyUp, 65);
  Inject(A::kMouseMove, 65535, 0);
  Inject(A::kLeftDown, 10, 20);
  Inject(A::kLeftUp, 11, 21);
  Inject(A::kRightDown, 5, 6);
  Inject(A::kRightUp, 7, 8);
  Key(A::kKeyDown, 65);
  Key(A::kKeyDown, 65);  // Auto-repeat passes.
  Key(A::kKeyUp, 65);
  Key(A::kKeyUp, 65);
  EXPECT_EQ(injector_.Take(),
            (Lines{"move 65535 0", "left down 10 20", "left up 11 21",
                   "right down 5 6", "right up 7 8", "key down 65",
                   "key down 65", "key up 65"}));
}

// Each path releases keys in ascending code order (16 before 162), then the left button before the
// right, whatever the press order, with no coordinates on the button ups. Only closing shuts the
// gate, and a second release finds nothing held.
TEST_F(HostInputTest, ReleasesEverythingHeldOnEveryPath) {
  struct Case {
    const char* name;
    std::function<void()> release;
    bool gate_after;
  };
  const Case cases[] = {
      {"release-all event", [this] { Inject(A::kReleaseAll, 0, 0); }, true},
      {"ReleaseAllInput", [this] { input_.ReleaseAllInput(); }, true},
      {"gate closed", [this] { input_.CloseInputGate(); }, false},
  };
  for (const Case& c : cases) {
    input_.OpenInputGate(kViewControlChat, false);
    Key(A::kKeyDown, 0xA2);  // Left Ctrl.
    Key(A::kKeyDown, 0x10);  // Shift.
    Inject(A::kRightDown, 3, 4);
    Inject(A::kLeftDown, 1, 2);
    // Discards the presses, so only the releases are compared.
    injector_.Take();
    c.release();
    EXPECT_EQ(injector_.Take(),
              (Lines{"key up 16", "key up 162", "left up", "right up"}))
        << c.name;
    EXPECT_EQ(input_.gate_open(), c.gate_after) << c.name;
    c.release();  // Nothing is held any more.
    EXPECT_TRUE(injector_.Take().empty()) << c.name;
  }
}

// The layout is an action byte, big-endian x, big-endian y, then a two-byte key. Any length other
// than 7 is refused, and action bytes 0 and 9 are out of range. Key 7 with action 6, key 255 with
// action 7, and a key whose high byte is 1 are refused with the action error.
TEST(InputEventTest, ReadsWhatItWritesAndRejectsTheRest) {
  const InputEvent event{A::kKeyDown, 0x1234, 0xFFFF, 254};
  const auto payload = WriteInputEvent(event);
  EXPECT_EQ(payload,
            (std::array<uint8_t, 7>{6, 0x12, 0x34, 0xFF, 0xFF, 0, 254}));
  EXPECT_EQ(ReadInputEvent(payload), event);
  EXPECT_EQ(ReadInputEvent(std::vector<uint8_t>{8, 0, 0, 0, 0, 0, 0}).action,
            A::kReleaseAll);
  const std::pair<std::vector<uint8_t>, const char*> bad[] = {
      {{1, 0, 0, 0, 0, 0}, "Invalid input length"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "Invalid input length"},
      {{}, "Invalid input length"},
      {{0, 0, 0, 0, 0, 0, 0}, "Invalid input action"},
      {{9, 0, 0, 0, 0, 0, 0}, "Invalid input action"},
      {{6, 0, 0, 0, 0, 0, 7}, "Invalid input action"},
      {{7, 0, 0, 0, 0, 0, 255}, "Invalid input action"},
      {{6, 0, 0, 0, 0, 1, 65}, "Invalid input action"},
  };
  for (const auto& [bytes, message] : bad) {
    EXPECT_EQ(testing::ErrorOf([&] { ReadInputEvent(bytes); }), message);
  }
}

}  // namespace
}  // namespace solvanexus
