/*
 * Tests the damage functions. ComputeDamage compares a frame with its predecessor in 128-pixel
 * tiles and returns one tight changed rectangle per tile, in row-major tile order. It checks
 * optional hint boxes against the frame and can be forced to report every tile. ChangedBounds
 * gives a single 16-aligned bound. SelectEchoRegion and CommitRegion let a small change near the
 * pointer be folded into the reference, so later damage omits it.
 */
#include "video/damage.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/errors.h"
#include "support/frames.h"

namespace solvanexus {
namespace {

using testing::ErrorOf;
using testing::SetPixel;

Frame Solid(int width, int height, uint32_t bgra = 0xFFFFFFFF) {
  return testing::SolidFrame(width, height, bgra);
}

// One changed pixel, or none, is found as exactly its own rectangle.
TEST(ComputeDamageTest, SinglePixelChanges) {
  struct Case {
    const char* name;
    int width, height, x, y;
    uint32_t bgra;
    std::vector<TileRect> expected;
  };
  const Case cases[] = {
      {"unchanged", 259, 261, 5, 5, 0xFFFFFFFF, {}},
      {"first pixel", 259, 261, 0, 0, 0xFF000000, {{0, 0, 1, 1}}},
      {"last pixel of a tile",
       259,
       261,
       127,
       127,
       0xFF000000,
       {{127, 127, 1, 1}}},
      {"last pixel of the edge tile",
       259,
       261,
       258,
       260,
       0xFF000000,
       {{258, 260, 1, 1}}},
      {"alpha only", 64, 64, 3, 4, 0x00FFFFFF, {{3, 4, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame prev = Solid(c.width, c.height);
    Frame cur = prev;
    SetPixel(cur, c.x, c.y, c.bgra);
    // The last argument is an empty hint list, so every tile is compared.
    EXPECT_EQ(ComputeDamage(cur, &prev, false, {}), c.expected);
  }
}

TEST(ComputeDamageTest, TightRectangleWithAndWithoutHints) {
  Frame prev = Solid(259, 261);
  Frame cur = prev;
  for (int y = 40; y < 60; ++y) {
    SetPixel(cur, 40, y, 0xFF000000);
    SetPixel(cur, 41, y, 0xFF000000);
  }
  // Rectangles are x, y, width, height: columns 40 and 41, rows 40 to 59.
  const std::vector<TileRect> expected = {{40, 40, 2, 20}};
  EXPECT_EQ(ComputeDamage(cur, &prev, false, {}), expected);
  const BoxRect loose[] = {{39, 39, 44, 61}};
  // A loose hint box and an exact one give the same result, because the rectangle comes from the
  // pixels, not the hint.
  EXPECT_EQ(ComputeDamage(cur, &prev, false, loose), expected);
  const BoxRect tight[] = {{40, 40, 42, 60}};
  EXPECT_EQ(ComputeDamage(cur, &prev, false, tight), expected);
}

TEST(ComputeDamageTest, FarEditsStaySeparateInRowMajorOrder) {
  Frame prev = Solid(1000, 600);
  Frame cur = prev;
  SetPixel(cur, 900, 10, 0);   // tile (7, 0)
  SetPixel(cur, 5, 500, 0);    // tile (0, 3)
  SetPixel(cur, 130, 20, 0);   // tile (1, 0)
  SetPixel(cur, 250, 100, 0);  // tile (1, 0) as well
  const std::vector<TileRect> expected = {
      {130, 20, 121, 81}, {900, 10, 1, 1}, {5, 500, 1, 1}};
  EXPECT_EQ(ComputeDamage(cur, &prev, false, {}), expected);
}

TEST(ComputeDamageTest, UnhintedTilesAreTrusted) {
  Frame prev = Solid(512, 256);
  Frame cur = prev;
  SetPixel(cur, 10, 10, 0);    // tile (0, 0), hinted
  SetPixel(cur, 300, 200, 0);  // tile (2, 1), not hinted
  const BoxRect hints[] = {{0, 0, 20, 20}};
  // Only tile (0, 0) is covered by the hint. The change at (300, 200) lies in an unhinted tile and
  // is not reported.
  const std::vector<TileRect> expected = {{10, 10, 1, 1}};
  EXPECT_EQ(ComputeDamage(cur, &prev, false, hints), expected);
}

TEST(ComputeDamageTest, FullComputationEmitsEveryTile) {
  Frame big = Solid(2880, 2880);
  auto tiles = ComputeDamage(big, nullptr, false, {});
  // 2880 / 128 = 22.5, so 23 tiles each way make 529. The last tile starts at 22 * 128 = 2816 and
  // is 64 pixels square.
  ASSERT_EQ(tiles.size(), 529u);
  EXPECT_EQ(tiles.front(), (TileRect{0, 0, 128, 128}));
  EXPECT_EQ(tiles.back(), (TileRect{2816, 2816, 64, 64}));

  Frame small = Solid(259, 261);
  Frame other = Solid(260, 261);
  // A 259x261 frame has 3 x 3 tiles. A predecessor of another size, or the force flag, makes every
  // tile count as changed.
  EXPECT_EQ(ComputeDamage(small, &other, false, {}).size(), 9u);
  EXPECT_EQ(ComputeDamage(small, &small, true, {}).size(), 9u);
}

TEST(ComputeDamageTest, RejectsInvalidInput) {
  Frame prev = Solid(259, 261);
  const BoxRect bad_hints[] = {{40, 0, 40, 10},
                               {-1, 0, 10, 10},
                               {0, 0, 260, 10},
                               {0, 5, 10, 5},
                               {0, 0, 10, 262}};
  for (const BoxRect& hint : bad_hints) {
    // Each bad box follows a valid one, so hints after the first are checked too. The bad boxes
    // have zero width, a negative edge, too large a right edge, zero height and too large a bottom
    // edge.
    const BoxRect hints[] = {{0, 0, 1, 1}, hint};
    EXPECT_EQ(ErrorOf([&] { ComputeDamage(prev, &prev, false, hints); }),
              "Invalid capture damage");
  }
  for (const auto& [width, height] :
       {std::pair{3841, 100}, std::pair{3840, 2161}}) {
    Frame oversized;
    oversized.width = width;
    oversized.height = height;
    oversized.pixels.resize(size_t(width) * height * 4);
    EXPECT_EQ(ErrorOf([&] { ComputeDamage(oversized, nullptr, false, {}); }),
              "Invalid region source");
  }
  Frame short_buffer = Solid(10, 10);
  short_buffer.pixels.pop_back();
  EXPECT_EQ(ErrorOf([&] { ComputeDamage(short_buffer, nullptr, false, {}); }),
            "Invalid region source");
}

TEST(ComputeDamageTest, LargestCanvasesStayWithinTheRectangleLimit) {
  // A valid canvas never has more than 551 tiles, so a change of every pixel
  // stays below the 576-rectangle limit.
  Frame prev = Solid(3840, 2160);
  Frame cur = Solid(3840, 2160, 0);
  // 3840 / 128 = 30 and 2160 / 128 rounds up to 17, so 510 tiles change.
  EXPECT_EQ(ComputeDamage(cur, &prev, false, {}).size(), 510u);
  Frame odd = Solid(3073, 2689);  // 25 x 22 tiles
  EXPECT_EQ(ComputeDamage(odd, nullptr, true, {}).size(), 550u);
}

TEST(ChangedBoundsTest, AlignsOutwardAndClips) {
  Frame prev = Solid(100, 100);
  Frame cur = prev;
  SetPixel(cur, 17, 33, 0);
  // The change at (17, 33) widens outward to the 16-pixel grid: 16..32 and 32..48.
  EXPECT_EQ(ChangedBounds(cur, &prev, false), (TileRect{16, 32, 16, 16}));
  SetPixel(cur, 99, 40, 0);
  // The bound reaches x = 100 and is clipped there, not aligned to 112, giving 100 - 16 = 84.
  EXPECT_EQ(ChangedBounds(cur, &prev, false), (TileRect{16, 32, 84, 16}));
  // Identical frames give an empty bound. No predecessor, or the force flag, gives the whole
  // frame.
  EXPECT_EQ(ChangedBounds(prev, &prev, false), (TileRect{0, 0, 0, 0}));
  EXPECT_EQ(ChangedBounds(cur, nullptr, false), (TileRect{0, 0, 100, 100}));
  EXPECT_EQ(ChangedBounds(cur, &prev, true), (TileRect{0, 0, 100, 100}));
}

TEST(EchoRegionTest, CommittedEchoLeavesTheRestToFind) {
  Frame reference = Solid(259, 261);
  Frame capture = reference;
  SetPixel(capture, 40, 40, 0);    // echo of a click near (40, 40)
  SetPixel(capture, 258, 260, 0);  // change elsewhere
  SetPixel(capture, 200, 10, 0);
  auto damage = ComputeDamage(capture, &reference, false, {});
  ASSERT_EQ(damage.size(), 3u);

  // The pointer is packed as x << 16 | y, each scaled so that 0 to 65535 spans the canvas from its
  // first to its last pixel.
  const uint32_t x = 40 * 65535 / 258 + 1, y = 40 * 65535 / 260 + 1;
  auto echo = SelectEchoRegion(damage, (x << 16) | y, 259, 261);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(*echo, (TileRect{40, 40, 1, 1}));

  // Copies the echo rectangle from the capture into the reference, so the next comparison no
  // longer sees it.
  CommitRegion(reference, capture, *echo);
  auto rest = ComputeDamage(capture, &reference, false, {});
  const std::vector<TileRect> expected = {{200, 10, 1, 1}, {258, 260, 1, 1}};
  EXPECT_EQ(rest, expected);
}

TEST(EchoRegionTest, PicksFirstSmallRectangleNearThePointer) {
  const TileRect damage[] = {
      {0, 0, 100, 100},  // large: skipped even though it contains the pointer
      {60, 60, 10, 10},  // within the 8-pixel margin
      {50, 50, 4, 4},
  };
  // Pixel (75, 75) on a 65536-wide canvas maps 1:1.
  EXPECT_EQ(SelectEchoRegion(damage, (77u << 16) | 77u, 65536, 65536),
            (TileRect{60, 60, 10, 10}));
  // Pointer x = 78 is nine pixels past the second rectangle's last column, outside the margin, and
  // the third rectangle is farther still.
  EXPECT_EQ(SelectEchoRegion(damage, (78u << 16) | 60u, 65536, 65536),
            std::nullopt);
}

TEST(CommitRegionTest, RejectsMismatchedFramesUntouched) {
  Frame reference = Solid(10, 10);
  Frame current = Solid(12, 10, 0);
  const Frame before = reference;
  EXPECT_EQ(ErrorOf([&] {
              CommitRegion(reference, current, {0, 0, 2, 2});
            }),
            "Invalid region source");
  Frame same = Solid(10, 10, 0);
  EXPECT_EQ(ErrorOf([&] {
              CommitRegion(reference, same, {5, 5, 6, 1});
            }),
            "Invalid region source");
  // Both failures leave the reference untouched.
  EXPECT_EQ(reference.pixels, before.pixels);
}

}  // namespace
}  // namespace solvanexus
