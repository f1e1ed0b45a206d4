#include "relay/relay_protocol.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace solvanexus::relay {

Request ParseRequest(std::string_view received) {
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
  std::uint8_t bytes[lan::kRelayIdLength / 2];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("random generator failed");
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string id;
  for (std::uint8_t byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xF];
  }
  return id;
}

std::string IdReply(std::string_view id) {
  return std::string(lan::kRelayIdPrefix) + std::string(id) + "\n";
}

}  // namespace solvanexus::relay
