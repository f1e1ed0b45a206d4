/*
 * Produces deterministic test bytes and small buffer helpers: one seeded mixer fills either a byte
 * vector or a string, FromHex parses through ParseLowerHex, and the rest append to or patch
 * buffers in place.
 */
#include "support/bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/hex.h"

namespace solvanexus::testing {
namespace {

// SplitMix64: eight well-mixed bytes per step (incompressible, so codec
// tests can use them as noise), cheap enough for multi-megabyte streams.
template <typename Buffer>
Buffer Random(size_t size, uint32_t seed) {
  Buffer bytes(size, 0);
  uint64_t state = seed;
  for (size_t at = 0; at < size; at += sizeof state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The last step copies only the bytes still missing, so a size of 10 takes 8 bytes from the
    // first mixed word and 2 from the second; a size of zero runs no step.
    std::memcpy(bytes.data() + at, &z, std::min(sizeof z, size - at));
  }
  return bytes;
}

}  // namespace

Bytes RandomBytes(size_t size, uint32_t seed) {
  return Random<Bytes>(size, seed);
}

std::string RandomText(size_t size, uint32_t seed) {
  return Random<std::string>(size, seed);
}

Bytes FromHex(std::string_view hex) {
  // Sized before the check so ParseLowerHex can write into it; an odd length such as "abc" fails
  // the size test before any parsing.
  Bytes bytes(hex.size() / 2);
  if (hex.size() % 2 != 0 || !ParseLowerHex(hex, bytes)) {
    throw std::invalid_argument("not lower-case hex: " + std::string(hex));
  }
  return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void PutBigEndian32(Bytes& bytes, size_t at, uint32_t value) {
  // bytes.at throws std::out_of_range when the four bytes do not fit, e.g. at = 6 in an 8-byte
  // buffer; i = 0 writes bits 24 to 31.
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = uint8_t(value >> (24 - 8 * i));
}

}  // namespace solvanexus::testing
