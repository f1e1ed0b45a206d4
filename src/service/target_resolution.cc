/*
 * Turns a Viewer's target into a relay ID. A 12-character ID starting with "G" or "K" is looked up
 * through the service; any other target is returned unchanged.
 */
#include "service/target_resolution.h"

#include <stdexcept>

#include "net/relay_protocol.h"
#include "service/form_encoding.h"

namespace solvanexus {

std::string ResolveRelayId(const AccountApi& api, std::string_view target,
                           std::string_view account_token) {
  // Only the length and the first letter are tested. "GABCDEF12345" is looked up, while an
  // 11-character "G..." target is passed through as a relay ID.
  const bool public_id = target.size() == 12 && target[0] == 'G';
  const bool permanent_id = target.size() == 12 && target[0] == 'K';
  if (!public_id && !permanent_id) return std::string(target);
  if (permanent_id && account_token.empty()) {
    throw std::runtime_error(
        "Sign in to your club account to use a permanent ID");
  }
  AccountResponse answer =
      public_id
          ? api("public-resolve", "id=" + FormEncode(target), "")
          : api("device-resolve", "id=" + FormEncode(target), account_token);
  if (answer.status != 200) {
    throw std::runtime_error(
        public_id ? "Computer is offline or has not enabled access"
                  : "Club computer is offline or unavailable");
  }
  const auto relay = answer.fields.find("relay");
  if (relay == answer.fields.end()) {
    throw std::runtime_error("invalid map<K, T> key");
  }
  // The relay value from the service is checked before it is returned, so a malformed value fails
  // here instead of being joined.
  if (!lan::IsRelayId(relay->second)) {
    throw std::runtime_error("Invalid device route");
  }
  return relay->second;
}

}  // namespace solvanexus
