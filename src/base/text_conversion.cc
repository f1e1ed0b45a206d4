/*
 * Converts strictly between UTF-8 and UTF-16 and throws TextConversionError on malformed input.
 * The decoder reads each lead byte to learn how many continuation bytes follow, then builds the
 * code point. It rejects overlong, surrogate and out-of-range values. The encoder joins surrogate
 * pairs before choosing a one- to four-byte form.
 */
#include "base/text_conversion.h"

#include <cstdint>

namespace solvanexus {
namespace {

[[noreturn]] void Fail() { throw TextConversionError(); }

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    char32_t min;
    // The lead byte gives the sequence length and the smallest value that length may encode. An
    // overlong C0 80 therefore decodes to 0, which is below min 0x80 and fails.
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
      Fail();
    }
    // The lead byte needs `extra` bytes after it, so the bytes left, counting the lead, must be
    // more than extra.
    if (utf8.size() - i <= static_cast<size_t>(extra)) Fail();
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) Fail();
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail();
    if (cp >= 0x10000) {
      // For example U+1F44B becomes 0xF44B. That gives a high surrogate of 0xD800 + 0x3D = 0xD83D
      // and a low one of 0xDC00 + 0x4B = 0xDC4B.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // A low surrogate may only follow a high one, so one met here is unpaired.
    if (cp >= 0xDC00 && cp <= 0xDFFF) Fail();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 == utf16.size()) Fail();
      const char32_t low = utf16[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) Fail();
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace solvanexus
