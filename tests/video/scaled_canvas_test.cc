/*
 * Tests how video frames are scaled onto a BGRA target: `FitVideoRect` letterboxing, and how
 * `ScaledBackBuffer` chooses to copy, re-scale part, repaint in full or refuse. Every repaint is
 * compared byte for byte with one `AreaScaler` pass over the whole frame into a packed buffer.
 * `Target` pads each row so that the test can check the padding is never written.
 * `ScaledBackBuffer` keeps state between calls, so each test calls `RepaintScaled` in sequence on
 * one buffer, and `Next` builds the successor frame whose dirty list and frame number allow a
 * partial repaint.
 */
#include "video/scaled_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/frames.h"

namespace solvanexus {
namespace {

using testing::AddNoise;
using testing::NoiseAlpha;
using testing::NoiseFrame;

// A target with a row stride wider than the picture, to show that only the
// picture is written.
struct Target {
  Target(int width, int height)
      : width(width),
        height(height),
        stride(size_t(width) * 4 + 12),
        bytes(stride * height, 0xEE) {}
  BgraView view() { return {bytes.data(), width, height, stride}; }
  // The picture without the row padding, which must still be untouched.
  std::vector<uint8_t> Picture() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
      const auto row = bytes.begin() + y * stride;
      out.insert(out.end(), row, row + width * 4);
      // EXPECT rather than ASSERT, so a padding fault names its row and the picture is still
      // returned for the pixel comparison.
      EXPECT_TRUE(std::all_of(row + width * 4, row + stride,
                              [](uint8_t b) { return b == 0xEE; }))
          << "padding written in row " << y;
    }
    return out;
  }
  int width, height;
  size_t stride;
  std::vector<uint8_t> bytes;
};

// The reference picture uses a stride of exactly width * 4, the same packed layout that
// `Picture()` returns, so the two vectors compare directly.
std::vector<uint8_t> FullScale(const Frame& frame, int width, int height) {
  std::vector<uint8_t> out(size_t(width) * height * 4);
  AreaScaler(frame.width, frame.height, width, height)
      .Scale(frame.pixels.data(), out.data(), size_t(width) * 4);
  return out;
}

// The frame that follows `frame`: `rects` get new pixels and are its dirty
// list.
Frame Next(const Frame& frame, std::vector<BoxRect> rects, uint32_t seed) {
  // The copy leaves the previous frame as it was; the seed goes up for each rectangle so that each
  // one gets different noise.
  Frame next = frame;
  for (const BoxRect& r : rects) AddNoise(next, r, seed++, NoiseAlpha::kRandom);
  // The dirty list is exactly the set of noised rectangles, and the frame number goes up by one,
  // which is the case that is expected to repaint partially.
  next.dirty = std::move(rects);
  ++next.frame_number;
  return next;
}

TEST(FitVideoRectTest, ScalesToFitAndCentres) {
  struct Case {
    TileRect client;
    int frame_width, frame_height;
    TileRect expected;
  };
  // 1920x1080 in 1000x1000 scales by 1000/1920, so the height is 562.5 and the expected rect is
  // 562 high, centred at (1000 - 562) / 2 = 219. The portrait case adds the client offset: 10 +
  // 219 = 229. 400x100 into 800x600 doubles to 800x200 at y = 200. A client of zero width gives an
  // empty rect.
  const Case cases[] = {
      {{0, 0, 1000, 1000}, 1920, 1080, {0, 219, 1000, 562}},
      {{10, 20, 1000, 1000}, 1080, 1920, {229, 20, 562, 1000}},
      {{0, 0, 1920, 1080}, 3840, 2160, {0, 0, 1920, 1080}},
      {{0, 0, 800, 600}, 400, 100, {0, 200, 800, 200}},
      {{0, 0, 0, 600}, 400, 100, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitVideoRect(c.client, c.frame_width, c.frame_height), c.expected)
        << c.frame_width << "x" << c.frame_height;
  }
}

struct SequenceCase {
  int source_width, source_height, target_width, target_height;
  // gtest uses this to print a readable parameter when a case fails.
  friend void PrintTo(const SequenceCase& c, std::ostream* out) {
    *out << c.source_width << "x" << c.source_height << " -> " << c.target_width
         << "x" << c.target_height;
  }
};

class PartialRepaintTest : public ::testing::TestWithParam<SequenceCase> {};

// Small changes in consecutive frames are re-scaled partially, and each
// picture equals a full scaling of its frame; a gap in the numbers repaints
// in full.
TEST_P(PartialRepaintTest, EqualsFullRescale) {
  const SequenceCase& p = GetParam();
  std::mt19937 random(7);
  // Widths and heights are 1..24. One time in four the rect sits flush with the right or top edge.
  // Otherwise the position is drawn from 0..size - w, so x + w never passes the source, since
  // every source side is at least 200.
  auto small_rect = [&] {
    const int w = 1 + random() % 24;
    const int h = 1 + random() % 24;
    // Touch the edges now and then.
    const int x = random() % 4 == 0 ? p.source_width - w
                                    : random() % (p.source_width - w + 1);
    const int y = random() % 4 == 0 ? 0 : random() % (p.source_height - h + 1);
    return BoxRect{x, y, x + w, y + h};
  };
  Frame frame =
      NoiseFrame(p.source_width, p.source_height, 1, NoiseAlpha::kRandom);
  frame.frame_number = 1;
  ScaledBackBuffer buffer;
  Target target(p.target_width, p.target_height);
  // A fresh buffer always repaints in full. The generation stays 5 throughout, so only frame
  // numbers and dirty lists decide the later results.
  ASSERT_EQ(buffer.RepaintScaled(frame, 5, target.view()),
            RepaintResult::kFull);
  for (int i = 0; i < 8; ++i) {
    // One, two or three rectangles per frame, cycling with i.
    std::vector<BoxRect> rects(1 + i % 3);
    for (BoxRect& r : rects) r = small_rect();
    frame = Next(frame, rects, 100 + i * 10);
    const bool gap = i == 5;
    // Skipping a number means the buffer cannot hold this frame's predecessor, so the expected
    // result is a full repaint.
    if (gap) ++frame.frame_number;
    ASSERT_EQ(buffer.RepaintScaled(frame, 5, target.view()),
              gap ? RepaintResult::kFull : RepaintResult::kPartial)
        << "frame " << frame.frame_number;
    // `Picture()` also checks that the row padding is still untouched.
    ASSERT_TRUE(target.Picture() ==
                FullScale(frame, p.target_width, p.target_height))
        << "frame " << frame.frame_number;
  }
}

// The sizes cover a non-integer downscale, an exact halving (1026x638 to 513x319), an upscale from
// 300x200, and a mild upscale. The name lambda makes names such as 1920x1080_to_513x319.
INSTANTIATE_TEST_SUITE_P(Sizes, PartialRepaintTest,
                         ::testing::Values(SequenceCase{1920, 1080, 513, 319},
                                           SequenceCase{1920, 1080, 1333, 789},
                                           SequenceCase{1026, 638, 513, 319},
                                           SequenceCase{300, 200, 513, 319},
                                           SequenceCase{1280, 720, 1333, 789}),
                         [](const auto& info) {
                           const SequenceCase& p = info.param;
                           return std::to_string(p.source_width) + "x" +
                                  std::to_string(p.source_height) + "_to_" +
                                  std::to_string(p.target_width) + "x" +
                                  std::to_string(p.target_height);
                         });

// Each case uses a fresh buffer, painted in full from a 1000x700 frame numbered 9 at generation 1,
// then paints the frame built by `next`.
TEST(ScaledBackBufferTest, ChoosesCopyPartialOrFullRepaint) {
  struct Case {
    const char* name;
    // Makes the next paint from the frame painted last.
    std::function<Frame(const Frame&)> next;
    uint64_t generation;
    int target_width;
    RepaintResult expected;
  };
  // The rects are 2x2 squares on a 4-pixel grid, eight per row; e.g. i = 9 gives {4, 4, 6, 6}. 64
  // of them still repaint partially, 65 repaint in full.
  auto many_rects = [](int count) {
    std::vector<BoxRect> rects;
    for (int i = 0; i < count; ++i) {
      rects.push_back({i % 8 * 4, i / 8 * 4, i % 8 * 4 + 2, i / 8 * 4 + 2});
    }
    return rects;
  };
  const Case cases[] = {
      {"same frame", [](const Frame& f) { return f; }, 1, 513,
       RepaintResult::kCopied},
      {"next frame",
       [](const Frame& f) {
         return Next(f, {{5, 5, 9, 9}}, 1);
       },
       1, 513, RepaintResult::kPartial},
      {"64 rectangles",
       [&](const Frame& f) { return Next(f, many_rects(64), 1); }, 1, 513,
       RepaintResult::kPartial},
      {"65 rectangles",
       [&](const Frame& f) { return Next(f, many_rects(65), 1); }, 1, 513,
       RepaintResult::kFull},
      {"keyframe",
       [](const Frame& f) {
         // The number advances but the dirty list is empty while pixels did change; a full repaint
         // is expected.
         Frame next = Next(f, {}, 1);
         AddNoise(next, {0, 0, 10, 10}, 2, NoiseAlpha::kRandom);
         return next;
       },
       1, 513, RepaintResult::kFull},
      {"half the target",
       [](const Frame& f) {
         // One 600x600 dirty rect covers much of the 1000x700 frame, and the expected result is a
         // full repaint.
         return Next(f, {{0, 0, 600, 600}}, 1);
       },
       1, 513, RepaintResult::kFull},
      {"number gap",
       [](const Frame& f) {
         Frame next = Next(f, {{5, 5, 9, 9}}, 1);
         ++next.frame_number;
         return next;
       },
       1, 513, RepaintResult::kFull},
      {"new generation",
       [](const Frame& f) {
         return Next(f, {{5, 5, 9, 9}}, 1);
       },
       2, 513, RepaintResult::kFull},
      {"new generation, same number", [](const Frame& f) { return f; }, 2, 513,
       RepaintResult::kFull},
      {"resized target",
       [](const Frame& f) {
         return Next(f, {{5, 5, 9, 9}}, 1);
       },
       1, 514, RepaintResult::kFull},
      {"new source size",
       [](const Frame& f) {
         // The frame number does follow on and there is a small dirty rect, but the source is now
         // 800x600.
         Frame next = NoiseFrame(800, 600, 3, NoiseAlpha::kRandom);
         next.frame_number = f.frame_number + 1;
         next.dirty = {{5, 5, 9, 9}};
         return next;
       },
       1, 513, RepaintResult::kFull},
  };
  for (const Case& c : cases) {
    Frame first = NoiseFrame(1000, 700, 4, NoiseAlpha::kRandom);
    first.frame_number = 9;
    ScaledBackBuffer buffer;
    Target target(513, 319);
    ASSERT_EQ(buffer.RepaintScaled(first, 1, target.view()),
              RepaintResult::kFull);
    const Frame next = c.next(first);
    // A width of 514 instead of 513 is the resized-target case.
    Target second(c.target_width, 319);
    EXPECT_EQ(buffer.RepaintScaled(next, c.generation, second.view()),
              c.expected)
        << c.name;
    // Whatever path is taken, including a copy, the result must equal a full scaling of the new
    // frame.
    EXPECT_TRUE(second.Picture() == FullScale(next, c.target_width, 319))
        << c.name;
  }
}

// Both paints of the same frame are full; by contrast, the "same frame" case with number 9 yields
// `kCopied`.
TEST(ScaledBackBufferTest, FrameNumberZeroIsNeverTakenAsPainted) {
  Frame frame = NoiseFrame(64, 48, 5, NoiseAlpha::kRandom);
  ScaledBackBuffer buffer;
  Target target(40, 30);
  EXPECT_EQ(buffer.RepaintScaled(frame, 0, target.view()),
            RepaintResult::kFull);
  EXPECT_EQ(buffer.RepaintScaled(frame, 0, target.view()),
            RepaintResult::kFull);
}

// `bad` is one byte short of the pixel data its size calls for.
TEST(ScaledBackBufferTest, RefusesImpossibleTargetsAndFrames) {
  Frame good = NoiseFrame(64, 48, 6, NoiseAlpha::kRandom);
  good.frame_number = 1;
  Frame bad = good;
  bad.pixels.pop_back();
  struct Case {
    const Frame* frame;
    int width, height;
    size_t stride;
  };
  // The cases are zero width, zero height, negative width, 3841 wide, 8294401 pixels (one more
  // than 3840 * 2160 = 8294400), a stride of 39 below 10 * 4 = 40, and the short frame.
  const Case cases[] = {
      {&good, 0, 10, 0},      {&good, 10, 0, 40},     {&good, -3, 10, 40},
      {&good, 3841, 2160, 0}, {&good, 8294401, 1, 0}, {&good, 10, 10, 39},
      {&bad, 10, 10, 40},
  };
  for (const Case& c : cases) {
    ScaledBackBuffer buffer;
    // The buffer is only 64 bytes while several cases claim larger sizes, so refusal must happen
    // before any write; the next check confirms all 0xEE bytes remain.
    std::vector<uint8_t> pixels(64, 0xEE);
    EXPECT_EQ(buffer.RepaintScaled(
                  *c.frame, 1, {pixels.data(), c.width, c.height, c.stride}),
              RepaintResult::kRefused)
        << c.width << "x" << c.height;
    EXPECT_EQ(pixels, std::vector<uint8_t>(64, 0xEE));
  }
  // The largest target is accepted.
  ScaledBackBuffer buffer;
  // 3840x2160 is exactly the pixel limit that the 8294401 case passes by one.
  Target target(3840, 2160);
  EXPECT_EQ(buffer.RepaintScaled(good, 1, target.view()), RepaintResult::kFull);
}

}  // namespace
}  // namespace solvanexus
