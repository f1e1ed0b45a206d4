#ifndef SOLVANEXUS_BASE_HEX_H_
#define SOLVANEXUS_BASE_HEX_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace solvanexus {

// Each byte as two characters of "0123456789abcdef", high nibble first.
std::string ToLowerHex(std::span<const uint8_t> bytes);

// The same with "0123456789ABCDEF".
std::string ToUpperHex(std::span<const uint8_t> bytes);

// The value of a hex digit of either case, or -1.
int HexDigitValue(char c);

// True when `text` is exactly `length` characters of "0123456789abcdef".
bool IsLowerHex(std::string_view text, size_t length);

// Decodes `text`, which must be exactly 2 * out.size() characters of
// "0123456789abcdef", into `out`; false (out unspecified) otherwise.
bool ParseLowerHex(std::string_view text, std::span<uint8_t> out);

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_HEX_H_
