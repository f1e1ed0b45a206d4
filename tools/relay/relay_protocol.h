#ifndef SOLVANEXUS_RELAY_RELAY_PROTOCOL_H_
#define SOLVANEXUS_RELAY_RELAY_PROTOCOL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "net/relay_protocol.h"

namespace solvanexus::relay {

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

// A fresh Internet ID from the system's cryptographic generator. Throws
// std::runtime_error when the generator fails.
std::string NewId();

// "ID " + id + "\n".
std::string IdReply(std::string_view id);

}  // namespace solvanexus::relay

#endif  // SOLVANEXUS_RELAY_RELAY_PROTOCOL_H_
