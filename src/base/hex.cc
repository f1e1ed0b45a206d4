#include "base/hex.h"

#include <algorithm>

namespace solvanexus {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The value of a lower-case hex digit, or -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ToLowerHex(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

bool IsLowerHex(std::string_view text, size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return DigitValue(c) >= 0; });
}

bool ParseLowerHex(std::string_view text, std::span<uint8_t> out) {
  if (!IsLowerHex(text, out.size() * 2)) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(DigitValue(text[2 * i]) << 4 |
                                  DigitValue(text[2 * i + 1]));
  }
  return true;
}

}  // namespace solvanexus
