#ifndef SOLVANEXUS_TESTS_SUPPORT_FRAME_FIXTURES_H_
#define SOLVANEXUS_TESTS_SUPPORT_FRAME_FIXTURES_H_

#include <cstdint>

#include "support/codec_harness.h"
#include "video/frame.h"

namespace solvanexus::testing {

// Composing screens from the harness pictures. Rectangles must lie inside
// the frames.

inline constexpr uint32_t kWhite = 0xFFFFFFFF;
inline constexpr uint32_t kBlack = 0xFF000000;

void FillRect(Frame& frame, const TileRect& rect, uint32_t bgra);

// Copies all of `picture` into `frame` with its corner at (x, y).
void Paste(Frame& frame, int x, int y, const Frame& picture);

// True when `rect` holds the same pixels in both frames.
bool SamePixels(const Frame& a, const Frame& b, const TileRect& rect);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_FRAME_FIXTURES_H_
