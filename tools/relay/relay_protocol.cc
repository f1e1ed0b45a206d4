/*
 * Reads the relay's one-line requests, mints Host IDs and formats the ID reply. ParseRequest
 * classifies the first line of bytes that were only peeked, and reports the line's length so the
 * caller can then read exactly that many.
 */
#include "relay/relay_protocol.h"

#include <algorithm>
#include <cstdint>

#include "base/hex.h"
#include "base/random.h"

namespace solvanexus::relay {

Request ParseRequest(std::string_view received) {
  // Examines at most kMaxRelayLine + 1 bytes: a line feed among them ends the line, and a full
  // window without one means kTooLong.
  const std::string_view window =
      received.substr(0, std::min(received.size(), lan::kMaxRelayLine + 1));
  const std::size_t end = window.find('\n');
  if (end == std::string_view::npos) {
    return {window.size() > lan::kMaxRelayLine ? RequestKind::kTooLong
                                               : RequestKind::kIncomplete,
            0,
            {}};
  }
  const std::string_view line = window.substr(0, end);
  Request request{RequestKind::kInvalid, end + 1, {}};
  if (line ==
      lan::kRelayHostRequest.substr(0, lan::kRelayHostRequest.size() - 1)) {
    request.kind = RequestKind::kHost;
  } else if (line.starts_with(lan::kRelayJoinPrefix) &&
             lan::IsRelayId(line.substr(lan::kRelayJoinPrefix.size()))) {
    request.kind = RequestKind::kJoin;
    request.id = std::string(line.substr(lan::kRelayJoinPrefix.size()));
  }
  return request;
}

std::string NewId() {
  // Two hex characters per byte make kRelayIdLength characters.
  std::uint8_t bytes[lan::kRelayIdLength / 2];
  FillRandom(bytes);
  return ToUpperHex(bytes);
}

std::string IdReply(std::string_view id) {
  return std::string(lan::kRelayIdPrefix) + std::string(id) + "\n";
}

}  // namespace solvanexus::relay
