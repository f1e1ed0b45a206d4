// The relay server's request parser, fed whatever a client may send first.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "relay/relay_protocol.h"

using solvanexus::lan::kMaxRelayLine;
using solvanexus::relay::RequestKind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const solvanexus::relay::Request request =
      solvanexus::relay::ParseRequest(input);
  const std::size_t line_feed = input.find('\n');
  const bool complete =
      line_feed != std::string_view::npos && line_feed <= kMaxRelayLine;
  switch (request.kind) {
    case RequestKind::kIncomplete:
      if (complete || size > kMaxRelayLine) std::abort();
      break;
    case RequestKind::kTooLong:
      if (complete || size <= kMaxRelayLine) std::abort();
      break;
    case RequestKind::kInvalid:
      if (!complete || request.line_size != line_feed + 1) std::abort();
      break;
    case RequestKind::kHost:
      if (!input.starts_with("SX1 H\n") || request.line_size != 6) {
        std::abort();
      }
      break;
    case RequestKind::kJoin:
      if (!solvanexus::lan::IsRelayId(request.id) || request.line_size != 19 ||
          input.substr(0, 19) != "SX1 J " + request.id + "\n") {
        std::abort();
      }
      break;
  }
  return 0;
}
