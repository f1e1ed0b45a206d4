#ifndef SOLVANEXUS_VIDEO_PNG_CODEC_H_
#define SOLVANEXUS_VIDEO_PNG_CODEC_H_

#include <cstdint>
#include <span>
#include <vector>

#include "video/deflate_compressor.h"
#include "video/frame.h"

namespace solvanexus {

enum class PngRows {
  kUnfiltered,  // Filter type 0 (none) on every row.
  // Also deflates the rows with a filter chosen per row (none, sub, up,
  // average or Paeth, whichever gives the smallest sum of signed bytes) and
  // keeps the smaller stream.
  kFilteredWhenSmaller,
};

// Encodes `frame` as an 8-bit PNG: truecolour (type 2) when every alpha is
// 255, otherwise truecolour with alpha (type 6). `effort` sets the deflate
// level. Working buffers are reused through a pool. Throws "PNG stream failed",
// "PNG encoding failed" or "PNG size invalid" (stream outside 1 to 8,000,000
// bytes).
std::vector<uint8_t> EncodePng(const Frame& frame,
                               DeflateEffort effort = DeflateEffort::kFast,
                               PngRows rows = PngRows::kUnfiltered);

// Decodes a PNG region picture of exactly width x height (1..512 x 1..128)
// into a new BGRA frame whose encoded_bytes is data.size(). The IHDR is
// checked on the raw bytes first (33 to 8,000,000 bytes, signature, first
// chunk IHDR of that size, bit depth 8, colour type 2 or 6, methods 0), else
// "Invalid PNG region header". Decoder failures throw "PNG decode stream
// failed", "PNG decode write failed", "PNG decode dimensions invalid" or
// "PNG pixels failed".
Frame DecodePng(std::span<const uint8_t> data, int width, int height);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_PNG_CODEC_H_
