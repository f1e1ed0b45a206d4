#ifndef SOLVANEXUS_SERVICE_TEXT_CONVERSION_H_
#define SOLVANEXUS_SERVICE_TEXT_CONVERSION_H_

#include <string>
#include <string_view>

namespace solvanexus {

// Strict conversions for protocol text. Invalid input (overlong or truncated
// UTF-8, encoded surrogates, code points above U+10FFFF, unpaired UTF-16
// surrogates) throws std::runtime_error "Account HTTPS request failed".
// Empty input gives empty output.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_TEXT_CONVERSION_H_
