#ifndef SOLVANEXUS_VIDEO_PALETTE_CODEC_H_
#define SOLVANEXUS_VIDEO_PALETTE_CODEC_H_

#include <cstdint>
#include <span>
#include <vector>

#include "video/batch_codec.h"
#include "video/deflate_compressor.h"
#include "video/frame.h"

namespace solvanexus {

// Region limits of the fill and palette codecs (the batch rectangle limits).
inline constexpr int kMaxCompactWidth = 512;
inline constexpr int kMaxCompactHeight = 128;

struct PaletteEncoding {
  // kCodecFill, kCodecPalette, or 0 when the region cannot be palette-coded
  // (a pixel with alpha below 255, or more than 256 colours).
  uint32_t codec = 0;
  // 3 colour bytes for a fill, the palette payload, or empty.
  std::vector<uint8_t> payload;
};

// Codes a region of 1..512 x 1..128 pixels as a fill (one colour) or a
// palette of 2 to 256 colours (packed indices, MSZIP-compressed when that is
// smaller). Throws "Invalid palette source" for a region outside the limits
// or with a wrong buffer size. Working buffers are reused through a pool.
PaletteEncoding EncodePalette(const Frame& region,
                              DeflateEffort effort = DeflateEffort::kFast);

// Decodes a fill (codec 4) or palette (codec 5) payload into a new frame of
// width x height with alpha 255. Validates the whole payload before writing
// any pixel; throws one of "Invalid compact canvas", "Invalid compact codec",
// "Invalid fill length", "Missing palette header", "Invalid palette metadata",
// "Invalid palette payload size", "Palette decompressor unavailable",
// "Invalid compressed palette", "Invalid packed index length",
// "Invalid palette padding", "Palette index outside table". Working buffers
// are reused through a pool and stay usable after a failure.
Frame DecodePalette(std::span<const uint8_t> payload, int width, int height,
                    uint32_t codec);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_PALETTE_CODEC_H_
