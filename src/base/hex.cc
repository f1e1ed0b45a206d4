/*
 * Converts bytes to hex text in either case and parses strict lower-case hex back into bytes.
 * Parsing refuses upper-case digits by masking them out before the shared digit lookup.
 */
#include "base/hex.h"

#include <algorithm>

namespace solvanexus {
namespace {

std::string ToHex(std::span<const uint8_t> bytes, const char (&digits)[17]) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    // High nibble first: byte 0x3c gives '3' then 'c'.
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

// The value of a lower-case hex digit, or -1.
int DigitValue(char c) { return c >= 'A' && c <= 'F' ? -1 : HexDigitValue(c); }

}  // namespace

std::string ToLowerHex(std::span<const uint8_t> bytes) {
  return ToHex(bytes, "0123456789abcdef");
}

std::string ToUpperHex(std::span<const uint8_t> bytes) {
  return ToHex(bytes, "0123456789ABCDEF");
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsLowerHex(std::string_view text, size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return DigitValue(c) >= 0; });
}

bool ParseLowerHex(std::string_view text, std::span<uint8_t> out) {
  // The length check makes the text exactly two digits per output byte; an empty span accepts only
  // empty text.
  if (!IsLowerHex(text, out.size() * 2)) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    // Each byte joins two digits; for example "a7" gives 10 << 4 | 7 = 0xa7. IsLowerHex has
    // already made both digit values non-negative.
    out[i] = static_cast<uint8_t>(DigitValue(text[2 * i]) << 4 |
                                  DigitValue(text[2 * i + 1]));
  }
  return true;
}

}  // namespace solvanexus
