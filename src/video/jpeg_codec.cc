#include "video/jpeg_codec.h"

#include <stdexcept>

#include "video/jpeg_structure.h"

namespace solvanexus {

// The TurboJPEG encoder and the libjpeg decoder with its limits follow.
std::vector<uint8_t> EncodeJpeg(const Frame&) {
  throw std::logic_error("EncodeJpeg is not implemented yet");
}

Frame DecodeJpeg(std::span<const uint8_t> data, int expected_width,
                 int expected_height) {
  CheckJpegStream(data, expected_width, expected_height);
  throw std::logic_error("DecodeJpeg is not implemented yet");
}

}  // namespace solvanexus
