// DecodePng must reject or decode any stream; the expected size is taken
// from the stream's own IHDR and every chunk CRC is recomputed so that
// mutations reach the decoder. A decoded region must survive encode/decode
// round trips unchanged, with and without row filters.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "video/png_codec.h"

using namespace solvanexus;

namespace {

int ReadBe32(const uint8_t* p) {
  return int(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

// Rewrites the CRC of every complete chunk after the 8-byte signature.
void FixChunkCrcs(std::vector<uint8_t>& png) {
  size_t at = 8;
  while (png.size() - at >= 12) {
    const size_t length = uint32_t(ReadBe32(&png[at]));
    if (length > png.size() - at - 12) break;
    const uLong crc = crc32(0, &png[at + 4], uInt(length + 4));
    for (int i = 0; i < 4; ++i) {
      png[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    }
    at += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 24) return 0;
  const int width = ReadBe32(data + 16);
  const int height = ReadBe32(data + 20);
  std::vector<uint8_t> png(data, data + size);
  FixChunkCrcs(png);
  Frame frame;
  try {
    frame = DecodePng(png, width, height);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // Unfiltered rows, and rows with a filter choice.
  for (const std::vector<uint8_t>& again :
       {EncodePng(frame), EncodePng(frame, DeflateEffort::kThorough,
                                    PngRows::kFilteredWhenSmaller)}) {
    if (DecodePng(again, width, height).pixels != frame.pixels) std::abort();
  }
  return 0;
}
