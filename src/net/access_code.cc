/*
 * Produces, checks and formats the 8-character codes people read and type. GenerateAccessCode maps
 * random bytes onto the 32-symbol alphabet, NormaliseCode trims, upper-cases and validates typed
 * input, and GroupForDisplay spaces any text into blocks of four.
 */
#include "net/access_code.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/random.h"

namespace solvanexus {

std::string GenerateAccessCode() {
  std::array<uint8_t, kAccessCodeLength> random;
  FillRandom(random);
  std::string code;
  // The low five bits give 0 to 31, eight of the 256 byte values per symbol; 0x47 & 31 = 7 gives
  // '9'.
  for (uint8_t byte : random) code.push_back(kAccessCodeAlphabet[byte & 31]);
  Wipe(random);
  return code;
}

std::string NormaliseCode(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kWhiteSpace);
  // All-blank input becomes empty and then fails the length test.
  text =
      first == std::string_view::npos
          ? std::string_view()
          : text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
  std::string code(text);
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (code.size() != kAccessCodeLength ||
      !std::all_of(code.begin(), code.end(), [](char c) {
        return kAccessCodeAlphabet.find(c) != std::string_view::npos;
      })) {
    // The rejected text is wiped before throwing.
    Wipe(code);
    throw std::runtime_error("Wrong access code or peer authentication failed");
  }
  return code;
}

std::string GroupForDisplay(std::string_view text) {
  std::string grouped;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && i % 4 == 0) grouped.push_back(' ');
    grouped.push_back(text[i]);
  }
  return grouped;
}

}  // namespace solvanexus
