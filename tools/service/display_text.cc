/*
 * Provides two text filters. EscapeLogField cuts the input to max_bytes and then turns every byte
 * outside printable non-space ASCII, and the backslash, into \xNN. DisplayName copies a name and
 * puts U+FFFD in place of each C0 control, DEL or two-byte C1 control.
 */
#include "service/display_text.h"

namespace solvanexus::service {

std::string EscapeLogField(std::string_view field, std::size_t max_bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The cut counts input bytes before escaping, so the result can be up to 4 × max_bytes + 3
  // bytes, e.g. 1027 for the default 256.
  const bool cut = field.size() > max_bytes;
  if (cut) field = field.substr(0, max_bytes);
  std::string text;
  text.reserve(field.size() + 3);
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '\\') {
      text.push_back(c);
    } else {
      text += "\\x";
      text.push_back(kHex[byte >> 4]);
      text.push_back(kHex[byte & 15]);
    }
  }
  if (cut) text += "...";
  return text;
}

std::string DisplayName(std::string_view name) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) {
      text += kReplacement;
    } else if (byte == 0xC2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      text += kReplacement;  // U+0080..U+009F.
      ++i;
    } else {
      text.push_back(name[i]);
    }
  }
  return text;
}

}  // namespace solvanexus::service
