#ifndef SOLVANEXUS_RELAY_RELAY_PROTOCOL_H_
#define SOLVANEXUS_RELAY_RELAY_PROTOCOL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace solvanexus::relay {

// A request line holds at most this many characters before its line feed.
inline constexpr std::size_t kMaxRequestLine = 63;
// Characters of an Internet ID: upper-case hexadecimal digits.
inline constexpr std::size_t kIdLength = 12;

inline constexpr std::string_view kHostRequest = "SX1 H\n";
inline constexpr std::string_view kJoinPrefix = "SX1 J ";
inline constexpr std::string_view kPairedReply = "PAIRED\n";

enum class RequestKind {
  kIncomplete,  // No line feed yet and fewer than 64 bytes received.
  kTooLong,     // 64 bytes without a line feed.
  kInvalid,     // A complete line that is no request.
  kHost,        // "SX1 H".
  kJoin,        // "SX1 J " + ID.
};

struct Request {
  RequestKind kind = RequestKind::kIncomplete;
  // Bytes of the line including its line feed; 0 unless the line is complete.
  std::size_t line_size = 0;
  // The ID to join (kJoin only).
  std::string id;
};

// Parses the first line of `received`, the bytes a client has sent so far.
// Looks at no more than the first 64 bytes; bytes after the line are left
// for the caller.
Request ParseRequest(std::string_view received);

// True for exactly 12 characters of "0123456789ABCDEF".
bool IsId(std::string_view text);

// A fresh ID from the system's cryptographic generator. Throws
// std::runtime_error when the generator fails.
std::string NewId();

// "ID " + id + "\n".
std::string IdReply(std::string_view id);

}  // namespace solvanexus::relay

#endif  // SOLVANEXUS_RELAY_RELAY_PROTOCOL_H_
