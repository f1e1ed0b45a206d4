// DecodePng must reject or decode any stream; the expected size is taken
// from the stream's own IHDR so that fuzzing reaches the decoder. A decoded
// region must survive an encode/decode round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "video/png_codec.h"

using namespace solvanexus;

namespace {

int ReadBe32(const uint8_t* p) {
  return int(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 24) return 0;
  const int width = ReadBe32(data + 16);
  const int height = ReadBe32(data + 20);
  Frame frame;
  try {
    frame = DecodePng(std::span<const uint8_t>(data, size), width, height);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const std::vector<uint8_t> again = EncodePng(frame);
  if (DecodePng(again, width, height).pixels != frame.pixels) std::abort();
  return 0;
}
