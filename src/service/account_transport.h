#ifndef SOLVANEXUS_SERVICE_ACCOUNT_TRANSPORT_H_
#define SOLVANEXUS_SERVICE_ACCOUNT_TRANSPORT_H_

#include <string>
#include <string_view>

#include "service/account_api.h"

namespace solvanexus {

// The HTTPS exchange under CallAccountApi, which has checked the operation
// and the token and wipes what it passes: one POST of `body` to
// /accounts/client/<operation>/ on `service` over TLS 1.2 with the chain and
// host name verified, no redirects, within `limits`. The answer's body is
// appended to `answer` (reserved by the caller) up to kMaxFormBody bytes; a
// longer one fails. Fields are parsed for status 200, 400, 401 and 403.
// Throws std::runtime_error on any failure. Runs on the calling thread.
AccountResponse PerformAccountRequest(const ServiceEndpoint& service,
                                      std::string_view operation,
                                      const std::string& body,
                                      std::string_view bearer_token,
                                      const AccountApiLimits& limits,
                                      std::string& answer);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_ACCOUNT_TRANSPORT_H_
