// Whatever the strict decoder accepts must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "base/text_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::u16string utf16;
  try {
    utf16 = solvanexus::Utf8ToUtf16(input);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (solvanexus::Utf16ToUtf8(utf16) != input) std::abort();
  return 0;
}
