#ifndef SOLVANEXUS_NET_RELAY_PROTOCOL_H_
#define SOLVANEXUS_NET_RELAY_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// The relay's line protocol, spoken by the client in this folder and by the
// relay server (tools/relay). Each side first sends or receives one line of
// printable ASCII ending in a line feed: a Host sends "SX1 H" and gets
// "ID " + its Internet ID, a Viewer sends "SX1 J " + that ID, and once the
// relay has paired them both get "PAIRED"; after that the stream carries the
// partner's bytes. Header only, so the relay server needs no other part of
// this library.
namespace solvanexus::lan {

inline constexpr uint16_t kRelayPort = 51445;

// A relay line holds at most this many characters before its line feed.
inline constexpr std::size_t kMaxRelayLine = 63;
// Characters of an Internet ID: upper-case hexadecimal digits.
inline constexpr std::size_t kRelayIdLength = 12;

inline constexpr std::string_view kRelayHostRequest = "SX1 H\n";
inline constexpr std::string_view kRelayJoinPrefix = "SX1 J ";
inline constexpr std::string_view kRelayIdPrefix = "ID ";
inline constexpr std::string_view kRelayPairedReply = "PAIRED\n";

// True for exactly 12 characters of "0123456789ABCDEF" (upper case only).
constexpr bool IsRelayId(std::string_view text) {
  if (text.size() != kRelayIdLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace solvanexus::lan

#endif  // SOLVANEXUS_NET_RELAY_PROTOCOL_H_
