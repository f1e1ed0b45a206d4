/*
 * Tests AreaScaler, which resizes BGRA frames by averaging the source area each target pixel
 * covers. The local Scale helper builds a target buffer prefilled with a marker byte and scales
 * into it within a clip box. Tests compare against hand-worked averages, exact 2x2 means, uniform
 * colours and clipped output, and check that the AVX2 kernels give the same bytes as the scalar
 * ones.
 */
#include "video/area_scaler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/frames.h"

namespace solvanexus {
namespace {

using testing::NoiseAlpha;
using testing::NoiseFrame;

struct Size {
  int width;
  int height;
};

PixelBuffer Scale(const Frame& source, Size target,
                  const ScalerKernels& kernels,
                  const BoxRect& clip = {0, 0, 1 << 30, 1 << 30},
                  uint8_t fill = 0) {
  // Pixels the scaler does not write keep `fill`, which lets the clip test see exactly what was
  // touched.
  PixelBuffer out(size_t(target.width) * target.height * 4, fill);
  AreaScaler scaler(source.width, source.height, target.width, target.height,
                    kernels);
  // Row stride in bytes is width * 4, so target rows are packed with no padding.
  scaler.Scale(source.pixels.data(), out.data(), size_t(target.width) * 4,
               clip);
  return out;
}

Frame GreyRow(const std::vector<uint8_t>& values) {
  Frame frame;
  frame.width = int(values.size());
  frame.height = 1;
  // Each grey value fills all four channels, so every channel must match the same expected number.
  for (uint8_t v : values) frame.pixels.insert(frame.pixels.end(), 4, v);
  return frame;
}

TEST(AreaScalerTest, AveragesTheCoveredArea) {
  struct Case {
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;
  };
  // Worked example for {0, 60, 120, 180, 240} -> 2: each target pixel covers 2.5 source pixels.
  // The first is (0 + 60 + 0.5*120) / 2.5 = 48, and the second is (0.5*120 + 180 + 240) / 2.5 =
  // 192.
  const Case cases[] = {
      {{0, 255, 0}, {85, 85}},                 // 2/3 and 1/3 of a pixel
      {{0, 255}, {0, 128, 255}},               // the middle pixel straddles
      {{10, 20}, {15}},                        // halves round up
      {{9}, {9, 9, 9, 9, 9}},                  // pure upscale
      {{0, 100, 200, 40}, {0, 100, 200, 40}},  // same size
      {{0, 60, 120, 180, 240}, {48, 192}},     // 2.5 pixels each
  };
  for (const Case& c : cases) {
    const Frame source = GreyRow(c.source);
    const PixelBuffer out =
        Scale(source, {int(c.expected.size()), 1}, ScalarScalerKernels());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      for (int channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(out[i * 4 + channel], c.expected[i])
            << c.source.size() << " -> " << c.expected.size() << " at " << i;
      }
    }
  }
}

TEST(AreaScalerTest, ExactHalfAndSameSizeUseTheSameRounding) {
  const Frame source = NoiseFrame(66, 38, 1, NoiseAlpha::kRandom);
  const PixelBuffer half = Scale(source, {33, 19}, BestScalerKernels());
  for (int y = 0; y < 19; ++y) {
    for (int x = 0; x < 33; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Pixel x of the half-size row comes from source pixels 2x and 2x+1, which start 8 bytes
        // apart. a[4] is the same channel of the next pixel.
        const uint8_t* a = source.row(2 * y) + x * 8 + c;
        const uint8_t* b = source.row(2 * y + 1) + x * 8 + c;
        // Adding 2 before shifting by 2 rounds a quarter-sum ending in .5 upward, matching the
        // {10, 20} -> 15 case above.
        ASSERT_EQ(half[(y * 33 + x) * 4 + c],
                  (a[0] + a[4] + b[0] + b[4] + 2) >> 2)
            << x << "," << y;
      }
    }
  }
  // The same-size path must give back the source bytes unchanged.
  EXPECT_EQ(Scale(source, {66, 38}, BestScalerKernels()), source.pixels);
}

TEST(AreaScalerTest, UniformPictureStaysUniform) {
  const Size sizes[][2] = {
      {{3840, 2160}, {513, 319}}, {{7, 5}, {1333, 789}},
      {{1, 1}, {9, 4}},           {{3840, 1}, {1, 1}},
      {{100, 100}, {99, 101}},    {{640, 480}, {320, 240}}};
  const uint32_t colour = 0x80C01F3A;
  for (const auto& [from, to] : sizes) {
    Frame source = NoiseFrame(from.width, from.height, 0, NoiseAlpha::kRandom);
    // Every pixel is overwritten with one colour, so the noise content plays no part. Any weight
    // sum short of exact would show up as an off-by-one channel.
    for (size_t i = 0; i < source.pixels.size(); i += 4) {
      std::memcpy(&source.pixels[i], &colour, 4);
    }
    const PixelBuffer out = Scale(source, to, BestScalerKernels());
    for (size_t i = 0; i < out.size(); i += 4) {
      uint32_t pixel;
      std::memcpy(&pixel, &out[i], 4);
      ASSERT_EQ(pixel, colour)
          << from.width << "x" << from.height << " -> " << to.width << "x"
          << to.height << " at " << i / 4;
    }
  }
}

// Source and target sizes that reach every path: exact half (with vector
// tails), same size, down, up and mixed scaling.
const Size kPathSizes[][2] = {
    {{3840, 2160}, {1920, 1080}}, {{3840, 2160}, {1333, 789}},
    {{1920, 1080}, {513, 319}},   {{250, 130}, {513, 319}},
    {{46, 22}, {23, 11}},         {{37, 11}, {19, 5}},
    {{300, 40}, {77, 90}},        {{31, 17}, {31, 17}},
};

TEST(AreaScalerTest, ClipWritesExactlyTheWholeScalingThere) {
  for (const auto& [from, to] : kPathSizes) {
    const Frame source =
        NoiseFrame(from.width, from.height, 2, NoiseAlpha::kRandom);
    const PixelBuffer whole = Scale(source, to, BestScalerKernels());
    // Left and top start inside the target, right ends past two thirds, and bottom stops one row
    // short, so all four clipped edges get checked.
    const BoxRect clip = {to.width / 3, to.height / 4, to.width * 2 / 3 + 1,
                          to.height - 1};
    const PixelBuffer part = Scale(source, to, BestScalerKernels(), clip, 0xAB);
    for (int y = 0; y < to.height; ++y) {
      for (int x = 0; x < to.width; ++x) {
        const bool inside = x >= clip.left && x < clip.right && y >= clip.top &&
                            y < clip.bottom;
        const size_t i = (size_t(y) * to.width + x) * 4;
        for (int c = 0; c < 4; ++c) {
          // Outside the clip the prefilled 0xAB must survive. Inside, the bytes must equal the
          // unclipped scaling, so clipping never changes a pixel's value.
          ASSERT_EQ(part[i + c], inside ? whole[i + c] : 0xAB)
              << from.width << "x" << from.height << " -> " << to.width << "x"
              << to.height << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(AreaScalerTest, Avx2KernelsMatchScalar) {
  const ScalerKernels* avx2 = Avx2ScalerKernels();
  if (!avx2) GTEST_SKIP() << "no AVX2 on this processor";
  for (const auto& [from, to] : kPathSizes) {
    const Frame source =
        NoiseFrame(from.width, from.height, 3, NoiseAlpha::kRandom);
    // A second clip trims the first and last column and keeps the full height. It checks that both
    // kernel sets agree on partly written targets too.
    const BoxRect clip = {1, 1, to.width - 1, to.height};
    EXPECT_TRUE(Scale(source, to, *avx2) ==
                Scale(source, to, ScalarScalerKernels()))
        << from.width << "x" << from.height << " -> " << to.width << "x"
        << to.height;
    EXPECT_TRUE(Scale(source, to, *avx2, clip) ==
                Scale(source, to, ScalarScalerKernels(), clip));
  }
}

}  // namespace
}  // namespace solvanexus
