#ifndef SOLVANEXUS_NET_HEX_H_
#define SOLVANEXUS_NET_HEX_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace solvanexus {

// Each byte as two characters of "0123456789abcdef", high nibble first.
std::string ToLowerHex(std::span<const uint8_t> bytes);

// True when `text` is exactly `length` characters of "0123456789abcdef".
bool IsLowerHex(std::string_view text, size_t length);

}  // namespace solvanexus

#endif  // SOLVANEXUS_NET_HEX_H_
