#ifndef SOLVANEXUS_NET_ACCESS_CODE_H_
#define SOLVANEXUS_NET_ACCESS_CODE_H_

#include <string>
#include <string_view>

// One-time access codes and Internet IDs as people read and type them.
namespace solvanexus {

// Digits 2 to 9 and the capital letters without I and O.
inline constexpr std::string_view kAccessCodeAlphabet =
    "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr size_t kAccessCodeLength = 8;

// A new 8-character code, every character equally likely. Throws
// "Random source failed".
std::string GenerateAccessCode();

// The code as typed, without surrounding white space and in upper case.
// Throws "Wrong access code or peer authentication failed" unless that is
// exactly 8 characters of the alphabet (so a blank inside fails).
std::string NormaliseCode(std::string_view text);

// One blank before every fourth character after the first:
// "9876KLMN" → "9876 KLMN", "ABCDEF123456" → "ABCD EF12 3456".
std::string GroupForDisplay(std::string_view text);

}  // namespace solvanexus

#endif  // SOLVANEXUS_NET_ACCESS_CODE_H_
