/*
 * Tests the region planner and its helpers: capture sizing per preset, adaptive quality, the
 * lossless-candidate and flatness tests, scroll detection, and PlanRegions. PlanRegions turns
 * damage rectangles from ComputeDamage into PlannedRegion entries coded lossless, lossy, or as
 * copies out of the previous frame. Planning tests build a previous and a current frame, take
 * their damage, plan, and check each region's rectangle, kind and copy source. The move tests also
 * write and read the batch back and require a pixel-exact rebuild. Expected regions are written as
 * {rect, lossless, copy, source_x, source_y}.
 */
#include "video/region_planner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "support/errors.h"
#include "support/frames.h"
#include "video/damage.h"
#include "video/update_batch.h"

namespace solvanexus {
namespace {

using testing::ColorCountFrame;
using testing::ErrorOf;
using testing::kBlack;
using testing::kWhite;
using testing::NoiseFrame;
using testing::Paste;
using testing::PhotoFrame;
using testing::SolidFrame;
using testing::TextFrame;

// Damage for a non-keyframe with no extra hints. Callers pass nullptr as the previous frame to get
// damage for a whole picture.
std::vector<TileRect> Damage(const Frame& current, const Frame* previous) {
  return ComputeDamage(current, previous, false, {});
}

TEST(CaptureSizeTest, ScalesDownByPresetAndTruncates) {
  struct Case {
    int width, height;
    QualityPreset preset;
    CaptureDimensions expected;
  };
  // 1366 x 768 at kSpeed scales to width 1280, and 768 × 1280 / 1366 ≈ 719.6 truncates to 719.
  // 5120 x 1440 at kHigh is held to width 3840, a factor of 0.75 that gives 1080. 3840 x 3840
  // scales by 0.75 to 2880 x 2880, which has exactly the area of 3840 x 2160. 800 x 600 is never
  // enlarged.
  const Case cases[] = {
      {3840, 2160, QualityPreset::kHigh, {3840, 2160}},
      {3840, 2160, QualityPreset::kBalanced, {1920, 1080}},
      {3840, 2160, QualityPreset::kSpeed, {1280, 720}},
      {1366, 768, QualityPreset::kSpeed, {1280, 719}},
      {5120, 1440, QualityPreset::kHigh, {3840, 1080}},
      {800, 600, QualityPreset::kSpeed, {800, 600}},
      {3840, 3840, QualityPreset::kHigh, {2880, 2880}},
      {20000, 1, QualityPreset::kHigh, {3840, 1}},
  };
  for (const Case& c : cases) {
    const CaptureDimensions size = CaptureSize(c.width, c.height, c.preset);
    EXPECT_EQ(size, c.expected) << c.width << "x" << c.height;
    // Every result, truncated ones included, must also pass the canvas check.
    EXPECT_TRUE(IsValidCanvasSize(size.width, size.height));
  }
  EXPECT_EQ(PresetInfo(QualityPreset::kSpeed).jpeg_quality, 60u);
  EXPECT_EQ(PresetInfo(QualityPreset::kHigh).label,
            "Качество: высокое • до 4K");
}

TEST(ChooseQualityTest, FollowsAckTimeForLargePictures) {
  struct Case {
    bool adaptive;
    int64_t area;
    uint32_t ack_ms;
    uint32_t quality;
  };
  // Without adaptation the quality is always 100, and adaptive pictures under 256,000 pixels also
  // stay at 100. At 256,000 pixels and above, an ack time under 350 ms gives 80 and 350 ms or more
  // gives 65. For 1920 × 1080 = 2,073,600 pixels, 899 ms still gives 65 while 900 ms drops to 50.
  const Case cases[] = {
      {false, 2'073'600, 2000, 100}, {true, 255'999, 2000, 100},
      {true, 256'000, 0, 80},        {true, 256'000, 349, 80},
      {true, 256'000, 350, 65},      {true, 2'073'600, 899, 65},
      {true, 2'073'600, 900, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseQuality(c.adaptive, c.area, c.ack_ms), c.quality)
        << c.area << " " << c.ack_ms;
  }
}

TEST(IsLosslessCandidateTest, CountsAtMost256ColoursIgnoringAlpha) {
  Frame frame = SolidFrame(64, 64, kWhite);
  Paste(frame, 0, 0, ColorCountFrame(64, 64, 256));
  // Exactly 256 colours is the inclusive limit, and 257 fails.
  EXPECT_TRUE(IsLosslessCandidate(frame, {0, 0, 64, 64}));
  Paste(frame, 0, 0, ColorCountFrame(64, 64, 257));
  EXPECT_FALSE(IsLosslessCandidate(frame, {0, 0, 64, 64}));
  // Tiny rectangles are always candidates, however many colours.
  Paste(frame, 0, 0, NoiseFrame(16, 16, 1));
  // 16 x 16 = 256 pixels of noise still passes, while 16 x 17 = 272 pixels does not.
  EXPECT_TRUE(IsLosslessCandidate(frame, {0, 0, 16, 16}));
  EXPECT_FALSE(IsLosslessCandidate(frame, {0, 0, 16, 17}));
  // Colours that differ only in alpha count once.
  for (int x = 0; x < 64; ++x) {
    for (int y = 0; y < 64; ++y) {
      // The shift keeps only the low 8 bits of x * 64 + y in the alpha byte. Alpha therefore
      // varies across the square while RGB stays 0x123456, which should count as one colour.
      testing::SetPixel(frame, x, y, uint32_t(x * 64 + y) << 24 | 0x123456);
    }
  }
  EXPECT_TRUE(IsLosslessCandidate(frame, {0, 0, 64, 64}));
}

TEST(IsMostlyFlatTest, NeedsTwoThirdsOfPixelsLikeTheirLeftNeighbour) {
  // 300 colours in runs of 3 pixels: two thirds repeat their left one.
  Frame frame = SolidFrame(90, 40, kWhite);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 90; ++x) {
      // Each row has runs of 3 equal pixels, so 60 of its 90 pixels equal their left neighbour,
      // exactly two thirds. With 30 runs per row over 40 rows the values go well past 256 colours,
      // so the region is flat but not a lossless candidate.
      testing::SetPixel(frame, x, y, 0xFF000000 | uint32_t(y * 30 + x / 3) * 7);
    }
  }
  EXPECT_FALSE(IsLosslessCandidate(frame, {0, 0, 90, 40}));
  EXPECT_TRUE(IsMostlyFlat(frame, {0, 0, 90, 40}));
  // Alpha does not count; a rectangle across run edges is not flat.
  for (int x = 0; x < 90; x += 2) {
    testing::SetPixel(frame, x, 5, testing::GetPixel(frame, x, 5) & 0xFFFFFF);
  }
  EXPECT_TRUE(IsMostlyFlat(frame, {0, 0, 90, 40}));
  // Columns 2 and 3 lie in different runs (2 / 3 = 0 and 3 / 3 = 1), so no pixel in this 2-wide
  // rectangle matches its left neighbour.
  EXPECT_FALSE(IsMostlyFlat(frame, {2, 0, 2, 40}));
  EXPECT_FALSE(IsMostlyFlat(PhotoFrame(128, 64, 2), {0, 0, 128, 64}));
  EXPECT_FALSE(IsMostlyFlat(NoiseFrame(128, 64, 2), {0, 0, 128, 64}));
}

TEST(PlanRegionsTest, FlatContentWithManyColoursIsLossless) {
  // Shaded interface: a gradient bar and more than 256 colours of runs.
  Frame frame = SolidFrame(256, 128, kWhite);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 256; ++x) {
      // The left half has y * 8 + x / 32 values: 4 runs of 32 per row over 128 rows, 1024 colours.
      // That is too many for the colour test, but flat enough to be coded lossless. The pasted
      // photo makes the right half lossy.
      testing::SetPixel(frame, x, y, 0xFF000000 | uint32_t(y * 8 + x / 32) * 5);
    }
  }
  Paste(frame, 128, 0, PhotoFrame(128, 128, 3));
  const auto plan =
      PlanRegions(frame, Damage(frame, nullptr), true, nullptr, {}, false);
  EXPECT_THAT(plan, ::testing::ElementsAre(
                        PlannedRegion{{0, 0, 128, 128}, true, false, 0, 0},
                        PlannedRegion{{128, 0, 128, 128}, false, false, 0, 0}));
}

TEST(PlanRegionsTest, KeyframeJoinsUpToFourTilesPerRow) {
  Frame frame = SolidFrame(1280, 720, kWhite);
  const auto plan =
      PlanRegions(frame, Damage(frame, nullptr), true, nullptr, {}, true);
  // 1280 wide splits into 512, 512 and 256 (four 128-pixel tiles, four, then two), and 720 high
  // into five rows of 128 plus one of 80. That gives 3 × 6 = 18 regions.
  ASSERT_EQ(plan.size(), 18u);
  for (size_t i = 0; i < plan.size(); ++i) {
    const int row = int(i) / 3;
    const int column = int(i) % 3;
    EXPECT_EQ(plan[i].rect,
              (TileRect{column * 512, row * 128, column == 2 ? 256 : 512,
                        row == 5 ? 80 : 128}));
    EXPECT_TRUE(plan[i].lossless);
    EXPECT_FALSE(plan[i].copy);
  }
}

TEST(PlanRegionsTest, KeyframeOfOneRowOfDistinctPixelsIsOneLosslessRegion) {
  Frame frame = SolidFrame(512, 1, kWhite);
  Paste(frame, 0, 0, ColorCountFrame(512, 1, 512));
  const auto plan =
      PlanRegions(frame, Damage(frame, nullptr), true, nullptr, {}, false);
  // The whole 512-pixel row becomes one region, coded lossless even though it has 512 distinct
  // colours.
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].rect, (TileRect{0, 0, 512, 1}));
  EXPECT_TRUE(plan[0].lossless);
}

TEST(PlanRegionsTest, ClassifiesTextAsLosslessAndPhotoAsLossy) {
  Frame previous = SolidFrame(640, 256, kWhite);
  Frame current = previous;
  Paste(current, 10, 10, TextFrame(100, 60, 0, 3));
  Paste(current, 300, 140, PhotoFrame(200, 100, 4));
  const auto plan = PlanRegions(current, Damage(current, &previous), false,
                                &previous, {}, true);
  ASSERT_FALSE(plan.empty());
  // The text at y = 10 gives the first region. The photo starts at y = 140, in the second tile
  // row, so the last region lies at y ≥ 128 and is lossy.
  EXPECT_TRUE(plan.front().lossless);
  EXPECT_EQ(plan.front().rect.y, 10);
  EXPECT_FALSE(plan.back().lossless);
  EXPECT_GE(plan.back().rect.y, 128);
}

TEST(PlanRegionsTest, FarApartEditsStaySeparate) {
  Frame previous = SolidFrame(1024, 512, kWhite);
  Frame current = previous;
  FillRect(current, {5, 5, 3, 3}, kBlack);
  FillRect(current, {900, 400, 4, 4}, kBlack);
  const auto plan = PlanRegions(current, Damage(current, &previous), false,
                                &previous, {}, true);
  // The regions fit the changed pixels exactly rather than whole tiles, and the two edits are far
  // apart, so they stay separate.
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].rect, (TileRect{5, 5, 3, 3}));
  EXPECT_EQ(plan[1].rect, (TileRect{900, 400, 4, 4}));
}

TEST(PlanRegionsTest, JoinsPiecesOfOneChangeCutByTheTileGrid) {
  Frame previous = SolidFrame(512, 128, kWhite);
  Frame current = previous;
  // Running from x = 100 to 400, the bar crosses the tile edges at 128, 256 and 384. The four
  // pieces must come back as one rectangle.
  FillRect(current, {100, 20, 300, 10}, kBlack);
  const auto plan = PlanRegions(current, Damage(current, &previous), false,
                                &previous, {}, true);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].rect, (TileRect{100, 20, 300, 10}));
}

// Two 128 x 128 halves swapped, as a capture reports two moves.
struct SwappedHalves {
  Frame previous = SolidFrame(256, 128, kWhite);
  Frame current;
  // A move candidate gives its destination as left, top, right, bottom, then the source's top-left
  // corner. The current left half comes from x = 128 and the right half from x = 0.
  std::vector<MoveCandidate> moves = {{{0, 0, 128, 128}, 128, 0},
                                      {{128, 0, 256, 128}, 0, 0}};
  SwappedHalves() {
    Paste(previous, 0, 0, NoiseFrame(128, 128, 1));
    Paste(previous, 128, 0, TextFrame(128, 128, 0, 2));
    current = previous;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        testing::SetPixel(current, x, y,
                          testing::GetPixel(previous, x + 128, y));
        testing::SetPixel(current, x + 128, y,
                          testing::GetPixel(previous, x, y));
      }
    }
  }
};

TEST(PlanRegionsTest, VerifiedMovesBecomeCopies) {
  SwappedHalves s;
  auto plan = PlanRegions(s.current, Damage(s.current, &s.previous), false,
                          &s.previous, s.moves, false);
  EXPECT_THAT(plan, ::testing::ElementsAre(
                        PlannedRegion{{0, 0, 128, 128}, false, true, 128, 0},
                        PlannedRegion{{128, 0, 128, 128}, false, true, 0, 0}));
  // A single differing pixel keeps its row out of the copy, and a candidate
  // pointing at the wrong source is not trusted at all.
  testing::SetPixel(s.current, 127, 127, 0xFF123456);
  // With source_y = 1 the second candidate no longer matches the pixels, so the right half must be
  // coded as pixels.
  s.moves[1].source_y = 1;
  plan = PlanRegions(s.current, Damage(s.current, &s.previous), false,
                     &s.previous, s.moves, false);
  // The left copy shrinks to rows 0 to 126, and row 127 with the changed pixel is coded lossless.
  // The right half, text that moved over from noise, is coded lossy.
  EXPECT_THAT(plan, ::testing::ElementsAre(
                        PlannedRegion{{0, 0, 128, 127}, false, true, 128, 0},
                        PlannedRegion{{0, 127, 128, 1}, true, false, 0, 0},
                        PlannedRegion{{128, 0, 128, 128}, false, false, 0, 0}));
  // Keyframes never copy.
  plan = PlanRegions(s.current, Damage(s.current, nullptr), true, &s.previous,
                     s.moves, false);
  // Even with valid move candidates and a previous frame, a keyframe is coded without copies.
  EXPECT_FALSE(plan[0].copy);
}

// A desktop of text with windows drawn in order; windows may reach past the
// canvas edges and are clipped there.
struct Window {
  TileRect rect;
  uint32_t seed;
};

// Paints each window as its own text with a 14-pixel title bar, in list order so later windows
// cover earlier ones. Pixels outside the 640 x 384 desktop are dropped.
Frame Desktop(const std::vector<Window>& windows) {
  Frame desktop = TextFrame(640, 384, 3, 77);
  for (const Window& w : windows) {
    Frame picture = TextFrame(w.rect.width, w.rect.height, 2, w.seed);
    FillRect(picture, {0, 0, w.rect.width, 14}, 0xFF8A4A20);
    for (int y = 0; y < w.rect.height; ++y) {
      for (int x = 0; x < w.rect.width; ++x) {
        const int dx = w.rect.x + x, dy = w.rect.y + y;
        if (dx >= 0 && dy >= 0 && dx < desktop.width && dy < desktop.height) {
          testing::SetPixel(desktop, dx, dy, testing::GetPixel(picture, x, y));
        }
      }
    }
  }
  return desktop;
}

// Makes a candidate that copies the window's old top-left to the rectangle `after`, given in
// corner form.
MoveCandidate Moved(const Window& before, const TileRect& after) {
  return {{after.x, after.y, after.x + after.width, after.y + after.height},
          before.rect.x,
          before.rect.y};
}

TEST(PlanRegionsTest, MovedPartsOfCutRectanglesTravelAsCopies) {
  struct Case {
    const char* name;
    Frame previous, current;
    std::vector<MoveCandidate> moves;
    // The thresholds sit a little under the full window area where pixels that look the same
    // before and after need not be sent at all. For example, 44000 is allowed for 150 × 100 + 200
    // × 150 = 45000.
    int64_t copied_at_least;  // Pixels that must arrive by copy.
    // Copies of one offset and the coded strips beside them are gathered
    // across the tile grid instead of travelling as one piece per tile.
    size_t regions_at_most;
  };
  std::vector<Case> cases;
  auto window_case = [&](const char* name, std::vector<Window> before,
                         std::vector<TileRect> after, int64_t copied,
                         size_t regions) {
    Case c{name, Desktop(before), {}, {}, copied, regions};
    std::vector<Window> moved = before;
    for (size_t i = 0; i < after.size(); ++i) {
      c.moves.push_back(Moved(before[i], after[i]));
      moved[i].rect = after[i];
    }
    c.current = Desktop(moved);
    cases.push_back(std::move(c));
  };
  // Every pixel of the moved window comes by copy where it can.
  window_case("a few pixels", {{{100, 60, 200, 150}, 1}}, {{103, 62, 200, 150}},
              200 * 150, 5);
  // One copy although the window lands on four tiles.
  window_case("farther than its size", {{{40, 40, 120, 90}, 2}},
              {{400, 250, 120, 90}}, 120 * 90, 2);
  // Only the visible 80 x 84 part can move.
  window_case("partly off screen", {{{450, 200, 160, 120}, 3}},
              {{560, 300, 160, 120}}, 80 * 84, 5);
  window_case("two windows",
              {{{30, 30, 150, 100}, 4}, {{350, 180, 200, 150}, 5}},
              {{60, 50, 150, 100}, {330, 200, 200, 150}}, 44000, 8);
  // The same offset for both, with other text between them: their copies
  // must not be gathered over it.
  window_case("two windows moved alike",
              {{{20, 60, 150, 120}, 7}, {{300, 60, 150, 120}, 8}},
              {{20, 70, 150, 120}, {300, 70, 150, 120}}, 34000, 5);
  {
    // All but the typed rows of the 220 x 160 window.
    window_case("typing inside the moved window", {{{100, 60, 220, 160}, 6}},
                {{130, 80, 220, 160}}, 220 * 152, 10);
    // Drawn after the move, this 8-row box covers pixels that no copy can supply. That explains
    // 220 × 152 instead of 220 × 160.
    FillRect(cases.back().current, {150, 150, 40, 8}, kBlack);
  }
  {
    // A page scrolled by 24 rows: new text at the bottom, and the scrollbar
    // thumb (right of the text) moved by 6 rows. Nearly all of the 620 x 360
    // text that stayed visible comes by copy.
    Case c{"scroll with its scrollbar",
           TextFrame(640, 384, 3, 8),
           {},
           {},
           210000,
           12};
    c.current = c.previous;
    for (int y = 0; y + 24 < 384; ++y) {
      // Moves the text area up by 24 rows. Current row y takes previous row y + 24 across the
      // 620-pixel text width only, so the scrollbar column is drawn separately.
      std::memcpy(c.current.row(y), c.previous.row(y + 24), 620 * 4);
    }
    Paste(c.current, 0, 360, TextFrame(620, 24, 3, 9));
    for (Frame* f : {&c.previous, &c.current}) {
      // Paints the same scrollbar track on both frames. Only the 16 x 80 thumb then moves, by 6
      // rows rather than the text's 24.
      FillRect(*f, {620, 0, 20, 384}, 0xFFDDDDDD);
    }
    FillRect(c.previous, {622, 40, 16, 80}, 0xFF777777);
    FillRect(c.current, {622, 46, 16, 80}, 0xFF777777);
    cases.push_back(std::move(c));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = PlanRegions(c.current, Damage(c.current, &c.previous),
                                  false, &c.previous, c.moves, true);
    int64_t copied = 0;
    for (const PlannedRegion& r : plan) {
      if (r.copy) copied += int64_t(r.rect.width) * r.rect.height;
    }
    EXPECT_GE(copied, c.copied_at_least);
    EXPECT_LE(plan.size(), c.regions_at_most);
    const Frame rebuilt =
        ReadBatch(WriteBatch(c.current, plan, 2, false, 92), &c.previous, 2);
    EXPECT_TRUE(rebuilt.pixels == c.current.pixels);
  }
}

Frame TextPage(int width, int height, int first_line) {
  Frame page = SolidFrame(width, height, kWhite);
  Paste(page, 0, 0, TextFrame(width, height, 0, 11));
  // Shift so that consecutive pages differ by scrolling, not by repainting.
  Frame shifted = page;
  for (int y = 0; y < height; ++y) {
    // Cycles rows by first_line, so row y of page k equals row y + k - j of page j, modulo the
    // height. Two pages differ only by a vertical shift.
    const int source = (y + first_line) % height;
    std::memcpy(shifted.row(y), page.row(source), size_t(width) * 4);
  }
  return shifted;
}

TEST(DetectScrollTest, FindsOffsetsBothWays) {
  const Frame previous = TextPage(640, 512, 0);
  for (int d : {1, 5, 40, -3, -40}) {
    // A negative d maps to first_line 512 + d. Current row y then equals previous row y + d, the
    // same rule as for a positive d.
    Frame current = TextPage(640, 512, (d + 512) % 512);
    // The newly exposed rows differ from the wrapped-around text.
    if (d > 0) {
      FillRect(current, {0, 512 - d, 640, d}, 0xFFEEEEEE);
    } else {
      FillRect(current, {0, 0, 640, -d}, 0xFFEEEEEE);
    }
    const auto damage = Damage(current, &previous);
    EXPECT_EQ(DetectScroll(current, previous, damage), d);
    const auto plan = PlanRegions(current, damage, false, &previous, {}, true);
    int copied_rows = 0;
    for (const PlannedRegion& r : plan) {
      if (r.copy) {
        EXPECT_EQ(r.source_x, r.rect.x);
        // A copy's source is its own rectangle moved d rows: content scrolled up by d comes from d
        // rows lower in the previous frame.
        EXPECT_EQ(r.source_y, r.rect.y + d);
        if (r.rect.x < kTileSize) copied_rows += r.rect.height;
      } else {
        // Only the exposed edge travels as pixels.
        EXPECT_TRUE(d > 0 ? r.rect.y + r.rect.height > 512 - d : r.rect.y < -d)
            << d << " " << r.rect.y;
      }
    }
    // Only copies in the first tile column are counted, so each copied row is counted once. At
    // least 300 of the 512 rows must arrive by copy for every offset.
    EXPECT_GE(copied_rows, 300) << d;
  }
}

TEST(DetectScrollTest, NeedsThreeRectanglesAndEqualSizes) {
  const Frame previous = TextPage(640, 512, 0);
  const Frame current = TextPage(640, 512, 5);
  auto damage = Damage(current, &previous);
  ASSERT_GE(damage.size(), 3u);
  // A previous frame one row shorter than the current one rules out scroll detection, which
  // returns 0.
  EXPECT_EQ(DetectScroll(current, SolidFrame(640, 511, kWhite), damage), 0);
  damage.resize(2);
  // Two damage rectangles are too few to detect a scroll, so the result is 0 again.
  EXPECT_EQ(DetectScroll(current, previous, damage), 0);
}

TEST(PlanRegionsTest, RejectsEmptyAndOutsidePlans) {
  const Frame frame = SolidFrame(100, 100, kWhite);
  // This rectangle ends at x = 110 on a 100-wide frame. Both it and empty damage make PlanRegions
  // throw.
  const TileRect outside[] = {{90, 90, 20, 5}};
  for (std::span<const TileRect> damage :
       {std::span<const TileRect>(), std::span<const TileRect>(outside)}) {
    EXPECT_EQ(
        ErrorOf([&] { PlanRegions(frame, damage, false, &frame, {}, true); }),
        "Invalid region plan");
  }
}

}  // namespace
}  // namespace solvanexus
