/*
 * Tests the viewer side, which turns pointer and key messages into InputEvents, and the queue that
 * holds those events before sending. PointerMapper scales positions in the picture to 0..65535,
 * drops presses and moves outside the picture while still forwarding releases, and throttles
 * moves. KeyInputEvent filters key codes, and InputQueue merges moves and caps its length.
 */
#include "input/viewer_input_events.h"

#include <gtest/gtest.h>

#include "input/input_queue.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using A = InputAction;
using M = PointerMessage;

TEST(PointerMapperTest, MapsThePictureAndForwardsReleasesFromOutside) {
  PointerMapper mapper;
  // Left, top, width and height, so x runs from 100 to 900 and y from 50 to 450.
  const PictureRect picture{100, 50, 801, 401};
  auto now = std::chrono::steady_clock::time_point{} + 1s;
  struct Case {
    M message;
    int32_t x, y;
    std::optional<InputEvent> event;
  };
  // A coordinate maps as (position - edge) * 65535 / (size - 1), truncated. For example, x 500
  // gives 400 * 65535 / 800 = 32767, and y 300 on a release gives 250 * 65535 / 400 = 40959.
  // Positions outside are clamped to the edges, which only releases reach; presses and moves
  // outside give nothing.
  const Case cases[] = {
      {M::kLeftDown, 100, 50, InputEvent{A::kLeftDown, 0, 0, 0}},
      {M::kLeftDown, 900, 450, InputEvent{A::kLeftDown, 65535, 65535, 0}},
      {M::kRightDown, 500, 250, InputEvent{A::kRightDown, 32767, 32767, 0}},
      {M::kLeftDown, 901, 300, std::nullopt},
      {M::kMove, 99, 300, std::nullopt},
      {M::kLeftUp, 20, 10, InputEvent{A::kLeftUp, 0, 0, 0}},
      {M::kRightUp, 5000, 300, InputEvent{A::kRightUp, 65535, 40959, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapper.Map(c.message, c.x, c.y, picture, now), c.event)
        << c.x << "," << c.y;
  }
  // A picture of zero width maps nothing, not even a release.
  EXPECT_FALSE(mapper.Map(M::kLeftUp, 0, 0, PictureRect{0, 0, 0, 10}, now));
  // One pixel wide: every position maps to 0.
  EXPECT_EQ(mapper.Map(M::kLeftDown, 7, 0, PictureRect{7, 0, 1, 1}, now),
            (InputEvent{A::kLeftDown, 0, 0, 0}));
}

// A move within 15 ms of the last forwarded move is dropped, and buttons are never throttled. A
// move 16 ms after the first passes again.
TEST(PointerMapperTest, DropsMovesWithin16Ms) {
  PointerMapper mapper;
  const PictureRect picture{0, 0, 100, 100};
  auto now = std::chrono::steady_clock::time_point{} + 1s;
  EXPECT_TRUE(mapper.Map(M::kMove, 1, 1, picture, now));
  EXPECT_FALSE(mapper.Map(M::kMove, 2, 2, picture, now + 15ms));
  EXPECT_TRUE(mapper.Map(M::kLeftDown, 2, 2, picture, now + 15ms));
  EXPECT_TRUE(mapper.Map(M::kMove, 3, 3, picture, now + 16ms));
}

// Codes pass through unchanged, with the down flag choosing the action. F9 and the codes 7 and 255
// give nothing.
TEST(KeyInputEventTest, ForwardsCodesExceptF9) {
  EXPECT_EQ(KeyInputEvent(65, true), (InputEvent{A::kKeyDown, 0, 0, 65}));
  EXPECT_EQ(KeyInputEvent(0xA5, false), (InputEvent{A::kKeyUp, 0, 0, 0xA5}));
  EXPECT_FALSE(KeyInputEvent(0x78, true));  // F9
  EXPECT_FALSE(KeyInputEvent(7, true));
  EXPECT_FALSE(KeyInputEvent(255, false));
}

// Only a move straight after a move replaces it, so (1,1) is lost, but a move after a press stays
// and releases are never merged. After 255 key downs, the first move fills slot 256 and the next
// move replaces it, so it is still accepted; the key up then finds the queue full.
TEST(InputQueueTest, CoalescesMovesOnlyAndHolds256) {
  InputQueue queue;
  EXPECT_TRUE(queue.Push({A::kMouseMove, 1, 1, 0}));
  EXPECT_TRUE(queue.Push({A::kMouseMove, 2, 2, 0}));
  EXPECT_TRUE(queue.Push({A::kLeftDown, 2, 2, 0}));
  EXPECT_TRUE(queue.Push({A::kMouseMove, 3, 3, 0}));
  EXPECT_TRUE(queue.Push({A::kLeftUp, 3, 3, 0}));
  EXPECT_TRUE(queue.Push({A::kLeftUp, 3, 3, 0}));  // Never merged.
  EXPECT_TRUE(queue.Push({A::kReleaseAll, 0, 0, 0}));
  EXPECT_EQ(queue.TakeAll(), (std::vector<InputEvent>{
                                 {A::kMouseMove, 2, 2, 0},
                                 {A::kLeftDown, 2, 2, 0},
                                 {A::kMouseMove, 3, 3, 0},
                                 {A::kLeftUp, 3, 3, 0},
                                 {A::kLeftUp, 3, 3, 0},
                                 {A::kReleaseAll, 0, 0, 0},
                             }));
  EXPECT_TRUE(queue.empty());
  for (int i = 0; i < 255; ++i) queue.Push({A::kKeyDown, 0, 0, 65});
  EXPECT_TRUE(queue.Push({A::kMouseMove, 0, 0, 0}));
  EXPECT_TRUE(queue.Push({A::kMouseMove, 9, 9, 0}));  // Still coalesces.
  EXPECT_FALSE(queue.Push({A::kKeyUp, 0, 0, 65}));
  EXPECT_EQ(queue.size(), 256u);
}

}  // namespace
}  // namespace solvanexus
