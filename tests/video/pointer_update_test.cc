/*
 * Checks that pointer updates survive WritePointerPayload followed by ReadPointerPayload, and that
 * the reader rejects malformed payloads with a specific message for each fault. A payload is a
 * 44-byte header of eleven big-endian 32-bit fields, then mask bytes, then four colour bytes per
 * pixel for colour shapes. Every malformed case starts from a fresh, valid Monochrome32 payload
 * and changes one thing, so each rejection can be traced to that single change.
 */
#include "video/pointer_update.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "support/bytes.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using testing::ErrorOf;

// Base update for both tests: a 32 x 32 monochrome shape at x = 65535, the largest x accepted (the
// reject cases show 65536 fails), with the hotspot on the shape's last row.
PointerUpdate Monochrome32() {
  PointerUpdate update;
  update.visible = true;
  update.has_shape = true;
  update.x = 65535;
  update.y = 100;
  update.screen_width = 1920;
  update.screen_height = 1080;
  update.shape_width = 32;
  update.shape_height = 32;
  update.hotspot_x = 3;
  update.hotspot_y = 31;
  // A monochrome mask takes 256 bytes, which is twice the 32 × 32 / 8 = 128 bytes of one bit per
  // pixel. The 0xA5 fill makes the read-back comparison check non-zero content.
  update.mask.assign(PointerMaskBytes(32, 32, false), 0xA5);
  return update;
}

TEST(PointerUpdateTest, RoundTripsShapesAndPositions) {
  const PointerUpdate mono = Monochrome32();
  EXPECT_EQ(mono.mask.size(), 256u);
  const auto payload = WritePointerPayload(mono);
  // The header plus the mask, with no colour bytes.
  EXPECT_EQ(payload.size(), 44u + 256u);
  const PointerUpdate read = ReadPointerPayload(payload);
  EXPECT_TRUE(read.has_shape && read.visible);
  EXPECT_EQ(read.x, 65535u);
  EXPECT_EQ(read.shape_width, 32u);
  EXPECT_EQ(read.hotspot_y, 31u);
  EXPECT_EQ(read.mask, mono.mask);
  EXPECT_TRUE(read.colour.empty());

  PointerUpdate colour = mono;
  colour.shape_width = 128;
  colour.shape_height = 128;
  // The colour mask is one bit per pixel, so 128 × 128 / 8 = 2048 bytes, plus 128 × 128 × 4 =
  // 65536 colour bytes. This is the largest payload built here, and it stays under the 70,001
  // bytes rejected below.
  colour.mask.assign(PointerMaskBytes(128, 128, true), 0);
  colour.colour.assign(128 * 128 * 4, 7);
  const auto largest = WritePointerPayload(colour);
  EXPECT_EQ(largest.size(), 44u + 2048u + 65536u);
  EXPECT_EQ(ReadPointerPayload(largest).colour, colour.colour);

  // Only the screen size is set, at the 1 x 1 minimum. The round trip shows a payload carrying
  // neither flag reads back with both cleared.
  PointerUpdate hidden;
  hidden.screen_width = hidden.screen_height = 1;
  const PointerUpdate moved = ReadPointerPayload(WritePointerPayload(hidden));
  EXPECT_FALSE(moved.visible || moved.has_shape);
}

TEST(PointerUpdateTest, RejectsMalformedPayloads) {
  struct Case {
    std::string name;
    std::function<void(std::vector<uint8_t>&)> mutate;
    const char* message;
  };
  // Overwrites header field `field`, counted from 0 at four bytes each, in big-endian order. By
  // the case names, 0 is flags, 1 is x, 3 and 4 are the screen size, 5 is shape width, 7 is the
  // hotspot, and 9 and 10 are the mask and colour byte counts.
  auto set = [](std::vector<uint8_t>& p, int field, uint32_t value) {
    testing::PutBigEndian32(p, field * 4, value);
  };
  // Flags 2 drops the shape from the base. Both leftover shape bytes and a nonzero width on a bare
  // 44-byte header then count as an unexpected shape. Setting the hotspot to 32 puts it one past a
  // 32-wide shape. A mask count of 128 disagrees with the 256 mask bytes present.
  const Case cases[] = {
      {"43 bytes", [](auto& p) { p.resize(43); },
       "Invalid pointer packet size"},
      {"too long", [](auto& p) { p.resize(70'001); },
       "Invalid pointer packet size"},
      {"flags 4", [&](auto& p) { set(p, 0, 4); },
       "Invalid pointer coordinates"},
      {"x 65536", [&](auto& p) { set(p, 1, 65536); },
       "Invalid pointer coordinates"},
      {"screen 0", [&](auto& p) { set(p, 4, 0); },
       "Invalid pointer coordinates"},
      {"screen 32769", [&](auto& p) { set(p, 3, 32769); },
       "Invalid pointer coordinates"},
      {"no flag, width",
       [&](auto& p) { set(p, 0, 2), p.resize(44), set(p, 5, 32); },
       "Unexpected pointer shape"},
      {"no flag, bytes", [&](auto& p) { set(p, 0, 2); },
       "Unexpected pointer shape"},
      {"width 129", [&](auto& p) { set(p, 5, 129); },
       "Invalid pointer shape bounds"},
      {"hotspot outside", [&](auto& p) { set(p, 7, 32); },
       "Invalid pointer shape bounds"},
      {"mask count", [&](auto& p) { set(p, 9, 128); },
       "Invalid pointer shape bounds"},
      {"colour count", [&](auto& p) { set(p, 10, 4); },
       "Invalid pointer shape bounds"},
      {"extra byte", [](auto& p) { p.push_back(0); },
       "Invalid pointer shape bounds"},
  };
  // Each case gets its own fresh payload, so mutations never accumulate across cases.
  for (const Case& c : cases) {
    auto payload = WritePointerPayload(Monochrome32());
    c.mutate(payload);
    EXPECT_EQ(ErrorOf([&] { ReadPointerPayload(payload); }), c.message)
        << c.name;
  }
}

}  // namespace
}  // namespace solvanexus
