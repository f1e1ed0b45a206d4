#ifndef SOLVANEXUS_TESTS_SUPPORT_FRAME_FIXTURES_H_
#define SOLVANEXUS_TESTS_SUPPORT_FRAME_FIXTURES_H_

#include <cstdint>

#include "video/frame.h"

namespace solvanexus::testing {

// Pixels as 0xAARRGGBB, i.e. the little-endian value of the B, G, R, A bytes.
inline constexpr uint32_t kWhite = 0xFFFFFFFF;
inline constexpr uint32_t kBlack = 0xFF000000;

Frame SolidFrame(int width, int height, uint32_t colour);
uint32_t PixelAt(const Frame& frame, int x, int y);
void SetPixel(Frame& frame, int x, int y, uint32_t colour);
void FillRect(Frame& frame, const TileRect& rect, uint32_t colour);

// Deterministic opaque noise over `rect`: every pixel a different colour.
void PaintNoise(Frame& frame, const TileRect& rect, uint32_t seed);
// A smooth photo-like area (gradients plus mild texture): many colours,
// compresses well as JPEG.
void PaintPhoto(Frame& frame, const TileRect& rect, uint32_t seed);
// Dark glyph-like strokes on the current background: two colours, lines
// of text 16 pixels apart starting at rect.y.
void PaintText(Frame& frame, const TileRect& rect, uint32_t ink, uint32_t seed);
// Exactly `count` distinct opaque colours over `rect` (count <= its area).
void PaintDistinctColours(Frame& frame, const TileRect& rect, int count);

// True when `rect` holds the same pixels in both frames.
bool SamePixels(const Frame& a, const Frame& b, const TileRect& rect);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_FRAME_FIXTURES_H_
