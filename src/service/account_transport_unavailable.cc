// The Windows build until its WinHTTP client is written: every account
// request fails with the one error text, as an unreachable service would.
#include "base/fail.h"
#include "service/account_request_error.h"
#include "service/account_transport.h"

namespace solvanexus {

AccountResponse PerformAccountRequest(const ServiceEndpoint&, std::string_view,
                                      const std::string&, std::string_view,
                                      const AccountApiLimits&, std::string&) {
  Fail(kAccountRequestFailed);
}

}  // namespace solvanexus
