// NormaliseCode either refuses or yields 8 alphabet characters that are the
// trimmed, upper-cased input and normalise to themselves.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "net/access_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string code;
  try {
    // Only std::runtime_error counts as a refusal; any other exception escapes to the fuzzer.
    code = solvanexus::NormaliseCode(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (code.size() != 8 ||
      code.find_first_not_of(solvanexus::kAccessCodeAlphabet) !=
          std::string::npos ||
      solvanexus::NormaliseCode(code) != code) {
    std::abort();
  }
  // Position of the first non-whitespace byte. The eight bytes from there must upper-case to the
  // code, with nothing else between them.
  const size_t at = text.find_first_not_of(" \t\n\v\f\r");
  for (size_t i = 0; i < 8; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != code[i]) {
      std::abort();
    }
  }
  // Only whitespace may follow those eight bytes, so a code cut out of a longer input aborts.
  if (text.find_first_not_of(" \t\n\v\f\r", at + 8) != std::string::npos) {
    std::abort();
  }
  return 0;
}
