#ifndef SOLVANEXUS_TESTS_SUPPORT_FRAMES_H_
#define SOLVANEXUS_TESTS_SUPPORT_FRAMES_H_

#include <cstdint>

#include "video/frame.h"

namespace solvanexus::testing {

// Synthetic pictures (BGRA, alpha 255 unless stated). Deterministic for a
// given seed.
Frame SolidFrame(int width, int height, uint32_t bgra = 0xFF336699);
// Anti-aliased "text": dark strokes on a light background with `shades`
// intermediate edge colours (0 gives exactly two colours).
Frame TextFrame(int width, int height, int shades = 0, uint32_t seed = 1);
// Exactly `colors` distinct colours (1 to width * height).
Frame ColorCountFrame(int width, int height, int colors);
// Smooth, photograph-like gradients and waves.
Frame PhotoFrame(int width, int height, uint32_t seed = 1);

// Noise pixels keep alpha 255 (as captured and decoded pictures do) or get a
// random alpha too (to exercise every channel of pixel arithmetic).
enum class NoiseAlpha { kOpaque, kRandom };
// Independent random bytes per channel: the worst case for every codec.
Frame NoiseFrame(int width, int height, uint32_t seed = 1,
                 NoiseAlpha alpha = NoiseAlpha::kOpaque);
// Overwrites the pixels of `rect` with random ones.
void AddNoise(Frame& frame, const BoxRect& rect, uint32_t seed,
              NoiseAlpha alpha = NoiseAlpha::kOpaque);

void SetPixel(Frame& frame, int x, int y, uint32_t bgra);
uint32_t GetPixel(const Frame& frame, int x, int y);

// Composing screens. Rectangles must lie inside the frames.
inline constexpr uint32_t kWhite = 0xFFFFFFFF;
inline constexpr uint32_t kBlack = 0xFF000000;

// Copies all of `picture` into `frame` with its corner at (x, y).
void Paste(Frame& frame, int x, int y, const Frame& picture);

// True when `rect` holds the same pixels in both frames.
bool SamePixels(const Frame& a, const Frame& b, const TileRect& rect);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_FRAMES_H_
