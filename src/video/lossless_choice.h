#ifndef SOLVANEXUS_VIDEO_LOSSLESS_CHOICE_H_
#define SOLVANEXUS_VIDEO_LOSSLESS_CHOICE_H_

#include <cstdint>
#include <vector>

#include "video/batch_codec.h"
#include "video/deflate_compressor.h"
#include "video/frame.h"

namespace solvanexus {

struct EncodedRegion {
  uint32_t codec = 0;  // A BatchCodec: 2 (PNG), 4 (fill) or 5 (palette).
  std::vector<uint8_t> payload;
};

// Codes one lossless region (a frame of at most 512 x 128) with the
// cheapest of fill, palette and PNG; a palette of at most 128 bytes is taken
// without trying PNG. `effort` is the deflate effort of both; with the
// thorough one, a region of more than 32 colours (or none fitting a palette)
// also tries PNG rows with a filter per row. Codec errors pass through.
EncodedRegion ChooseLossless(const Frame& region,
                             DeflateEffort effort = DeflateEffort::kFast);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_LOSSLESS_CHOICE_H_
