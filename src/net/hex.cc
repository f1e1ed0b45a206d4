/*
 * Turns bytes into lowercase hex text and checks that text is exactly a given length of lowercase
 * hex digits; ToLowerHex output passes IsLowerHex at twice the byte count.
 */
#include "net/hex.h"

#include <algorithm>

namespace solvanexus {

std::string ToLowerHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    // Byte 0xA7 gives 'a' from the high nibble, then '7' from the low one.
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

bool IsLowerHex(std::string_view text, size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace solvanexus
