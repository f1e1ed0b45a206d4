/*
 * Checks PointerSender against a fake source whose sample and shape the tests set directly, with a
 * clock that only Wait moves. Updates come at most every 33 ms and only on change, and the shape
 * is read again for a new shape id or after 250 ms. Unusable samples and shapes are dropped, and
 * the synthetic source's arrow is followed through ReadPointerUpdate.
 */
#include "session/pointer_sender.h"

#include <gtest/gtest.h>

#include "session/remote_pointer.h"
#include "video/pointer_update.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;

class FakePointerSource : public PointerSource {
 public:
  std::optional<PointerSample> Sample() override { return sample; }
  std::optional<PointerIcon> CaptureShape() override {
    ++captures;
    return shape;
  }

  // A visible pointer on a 1920 by 1080 screen at x 959, with shape id 7.
  std::optional<PointerSample> sample =
      PointerSample{1920, 1080, true, 959, 0, 7};
  std::optional<PointerIcon> shape = Icon(32, 1, 1);
  int captures = 0;

  // A square icon with the hotspot at the same offset on both axes, every mask byte set to fill,
  // and no colour data. At side 32 the mask is 256 bytes.
  static PointerIcon Icon(uint32_t side, uint32_t hotspot, uint8_t fill) {
    return {side,
            side,
            hotspot,
            hotspot,
            std::vector<uint8_t>(PointerMaskBytes(side, side, false), fill),
            {}};
  }
};

class PointerSenderTest : public ::testing::Test {
 protected:
  // The update built at `now`, read back; nullopt when none was built.
  std::optional<PointerUpdate> Build() {
    const auto payload = sender_.BuildPointerUpdate(now_);
    if (!payload) return std::nullopt;
    return ReadPointerPayload(*payload);
  }
  void Wait(std::chrono::milliseconds step) { now_ += step; }

  FakePointerSource source_;
  PointerSender sender_{source_};
  // Only Wait moves this clock, so whether an update is throttled depends on the steps the test
  // takes.
  std::chrono::steady_clock::time_point now_{100s};
};

TEST_F(PointerSenderTest, SendsChangesOnlyAndAtMostEvery33Ms) {
  auto first = Build();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->has_shape && first->visible);
  // x is scaled over width minus 1: 959 * 65535 / 1919 = 32750, so 1919 maps to 65535.
  EXPECT_EQ(first->x, 959u * 65535 / 1919);
  EXPECT_EQ(first->mask.size(), 256u);
  Wait(32ms);
  source_.sample->x = 1919;
  EXPECT_FALSE(Build());  // Too soon.
  Wait(1ms);
  auto moved = Build();
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->has_shape);
  EXPECT_EQ(moved->x, 65535u);
  Wait(33ms);
  EXPECT_FALSE(Build());  // Nothing changed.
  EXPECT_EQ(source_.captures, 1);

  // The shape is read again every 250 ms under the same name; a change
  // that the source did not announce still travels.
  source_.shape = FakePointerSource::Icon(32, 5, 2);
  Wait(150ms);
  EXPECT_FALSE(Build());
  EXPECT_EQ(source_.captures, 1);
  Wait(34ms);  // 250 ms after the first reading.
  auto reshaped = Build();
  ASSERT_TRUE(reshaped);
  EXPECT_TRUE(reshaped->has_shape);
  EXPECT_EQ(reshaped->hotspot_x, 5u);

  // A new shape name is read at once; the same picture is not sent again.
  source_.sample->shape_id = 8;
  Wait(33ms);
  EXPECT_FALSE(Build());
  // Three readings in all: the first, the one 250 ms later, and the one for the new id. The last
  // picture matches the one before, so no update is built.
  EXPECT_EQ(source_.captures, 3);
}

TEST_F(PointerSenderTest, HiddenUnreadableAndOddPointers) {
  ASSERT_TRUE(Build());
  struct Case {
    const char* name;
    std::optional<PointerSample> sample;
    bool sends;
    bool visible;
  };
  const Case cases[] = {
      {"hidden", PointerSample{1920, 1080, false, 10, 10, 7}, true, false},
      {"left of the screen", PointerSample{1920, 1080, true, -1, 10, 7}, true,
       false},
      {"below the screen", PointerSample{1920, 1080, true, 10, 1080, 7}, true,
       false},
      {"unreadable", std::nullopt, false, false},
      {"no screen", PointerSample{0, 1080, true, 0, 0, 7}, false, false},
      {"huge screen", PointerSample{32769, 1080, true, 0, 0, 7}, false, false},
      {"back", PointerSample{1920, 1080, true, 0, 1079, 7}, true, true},
  };
  for (const Case& c : cases) {
    source_.sample = c.sample;
    // Each case waits out the 33 ms spacing, so only the sample itself decides whether an update
    // is sent.
    Wait(33ms);
    const auto update = Build();
    ASSERT_EQ(update.has_value(), c.sends) << c.name;
    if (!update) continue;
    EXPECT_EQ(update->visible, c.visible) << c.name;
    EXPECT_FALSE(update->has_shape) << c.name;
    if (c.visible) {
      // y 1079 on a screen 1080 high scales to 65535.
      EXPECT_EQ(update->y, 65535u);
    }
  }
}

TEST_F(PointerSenderTest, AShapeThatDoesNotFitSendsThePositionAlone) {
  // Shapes that do not fit: 129 pixels wide, a hotspot at 16 in a 16-pixel icon, and a 2-byte
  // mask. Each one leaves only the header.
  for (PointerIcon bad :
       {FakePointerSource::Icon(129, 0, 0), FakePointerSource::Icon(16, 16, 0),
        PointerIcon{16, 16, 0, 0, {1, 2}, {}}}) {
    FakePointerSource source;
    source.shape = bad;
    PointerSender sender(source);
    const auto payload = sender.BuildPointerUpdate(now_);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size(), kPointerHeaderSize);
  }
  source_.shape = std::nullopt;
  // With no shape at all, the position is still sent.
  EXPECT_FALSE(Build()->has_shape);
}

TEST(SyntheticPointerSourceTest, TheArrowMovesAlongOneLine) {
  auto source = MakeSyntheticPointerSource();
  PointerSender sender(*source);
  auto now = std::chrono::steady_clock::time_point{} + 1s;
  RemotePointer pointer;
  for (int i = 0; i < 118; ++i, now += 33ms) {
    const auto payload = sender.BuildPointerUpdate(now);
    ASSERT_TRUE(payload);
    // The first payload adds the 256-byte mask to the 44-byte header. Later payloads carry only
    // the position.
    EXPECT_EQ(payload->size(), i == 0 ? 44u + 256u : 44u);
    pointer = ReadPointerUpdate(*payload, pointer);
    // 11 pixels further each time; the 117th step (1287) wraps to 7.
    EXPECT_EQ(pointer.x, 11 * i % 1280 * 65535 / 1279) << i;
  }
  EXPECT_EQ(pointer.screen_width, 1280);
  EXPECT_EQ(pointer.screen_height, 720);
  // y stays at 200 on a screen 720 high, scaled over 719.
  EXPECT_EQ(pointer.y, 200 * 65535 / 719);
  ASSERT_TRUE(pointer.icon);
  EXPECT_EQ(pointer.icon->width, 32u);
  EXPECT_EQ(pointer.icon->hotspot_x, 0u);
  EXPECT_TRUE(pointer.icon->colour.empty());
  // The tip is black (AND 0, XOR 0); far right is clear (AND 1).
  const uint8_t* top_and_row = &pointer.icon->mask[31 * 4];
  EXPECT_EQ(top_and_row[0] & 0x80, 0);
  EXPECT_EQ(top_and_row[3] & 0x01, 1);
}

}  // namespace
}  // namespace solvanexus
