// DecodePalette must reject or decode any payload at any rectangle size;
// what it decodes must survive an encode/decode round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "video/palette_codec.h"

using namespace solvanexus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Slightly beyond the limits so that the size checks are exercised too.
  const int width = (data[0] | data[1] << 8) % 520;
  const int height = data[2] % 132;
  const uint32_t codec = data[3] % 7;
  const std::span<const uint8_t> payload(data + 4, size - 4);
  Frame frame;
  try {
    frame = DecodePalette(payload, width, height, codec);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (frame.width != width || frame.height != height ||
      frame.pixels.size() != size_t(width) * height * 4) {
    std::abort();
  }
  const PaletteEncoding again = EncodePalette(frame);
  if (again.codec == 0) std::abort();
  if (DecodePalette(again.payload, width, height, again.codec).pixels !=
      frame.pixels) {
    std::abort();
  }
  return 0;
}
