// DecodeJpeg must reject or decode any stream without a sanitizer report,
// hang or leak; a decoded picture has the size its frame header announced.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "video/jpeg_codec.h"
#include "video/jpeg_structure.h"

using namespace solvanexus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> stream(data, size);
  try {
    const Frame frame = DecodeJpeg(stream);
    const JpegSize announced = CheckJpegStream(stream, 0, 0);
    if (frame.width != announced.width || frame.height != announced.height ||
        frame.encoded_bytes != size) {
      std::abort();
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
