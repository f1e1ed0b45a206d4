#ifndef SOLVANEXUS_SERVICE_TARGET_RESOLUTION_H_
#define SOLVANEXUS_SERVICE_TARGET_RESOLUTION_H_

#include <string>
#include <string_view>

#include "service/service_worker.h"

namespace solvanexus {

// The relay ID a Viewer joins for the Internet ID it was given (session
// thread):
// - "G" + 11 characters, a public ID: "public-resolve" without token; an
//   answer other than 200 fails with "Computer is offline or has not
//   enabled access".
// - "K" + 11 characters, a club computer's permanent ID: needs the club
//   account token ("Sign in to your club account to use a permanent ID"
//   when empty); "device-resolve"; an answer other than 200 fails with
//   "Club computer is offline or unavailable".
// Either answer's "relay" must be 12 characters of "0123456789ABCDEF"
// ("Invalid device route"); a missing one fails with "invalid map<K, T>
// key". Any other target is a relay ID already and comes back as it is.
// Service failures throw "Account HTTPS request failed".
std::string ResolveRelayId(const AccountApi& api, std::string_view target,
                           std::string_view account_token);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_TARGET_RESOLUTION_H_
