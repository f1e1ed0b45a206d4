#ifndef SOLVANEXUS_TESTS_SUPPORT_BYTES_H_
#define SOLVANEXUS_TESTS_SUPPORT_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace solvanexus::testing {

using Bytes = std::vector<uint8_t>;

// `size` pseudo-random bytes: the same for one seed, different between
// seeds and along the stream.
Bytes RandomBytes(size_t size, uint32_t seed);
// The same bytes as text, for streams written as strings.
std::string RandomText(size_t size, uint32_t seed);

// The bytes of lower-case hex text; throws std::invalid_argument on anything
// else, so a typo in a test's bytes cannot pass unnoticed.
Bytes FromHex(std::string_view hex);

// `a` followed by `b`.
Bytes Concat(Bytes a, const Bytes& b);

// Overwrites the 4 bytes at `at` with `value`, most significant first.
void PutBigEndian32(Bytes& bytes, size_t at, uint32_t value);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_BYTES_H_
