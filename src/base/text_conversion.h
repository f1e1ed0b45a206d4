#ifndef SOLVANEXUS_BASE_TEXT_CONVERSION_H_
#define SOLVANEXUS_BASE_TEXT_CONVERSION_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace solvanexus {

// Invalid text met by the conversions below. Each caller reports it with its
// own message.
class TextConversionError : public std::runtime_error {
 public:
  TextConversionError() : std::runtime_error("Invalid UTF-8 or UTF-16 text") {}
};

// Strict conversions for protocol text. Invalid input (overlong or truncated
// UTF-8, encoded surrogates, code points above U+10FFFF, unpaired UTF-16
// surrogates) throws TextConversionError. Empty input gives empty output.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_TEXT_CONVERSION_H_
