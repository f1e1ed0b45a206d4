#include "video/png_codec.h"

#include <stdexcept>

namespace solvanexus {

// The libspng encoder and decoder follow.
std::vector<uint8_t> EncodePng(const Frame&) {
  throw std::logic_error("EncodePng is not implemented yet");
}

Frame DecodePng(std::span<const uint8_t>, int, int) {
  throw std::logic_error("DecodePng is not implemented yet");
}

}  // namespace solvanexus
