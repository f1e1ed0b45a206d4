#ifndef SOLVANEXUS_SERVICE_ACCOUNT_REQUEST_ERROR_H_
#define SOLVANEXUS_SERVICE_ACCOUNT_REQUEST_ERROR_H_

namespace solvanexus {

// The one error text of every club service request that fails.
inline constexpr char kAccountRequestFailed[] = "Account HTTPS request failed";

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_ACCOUNT_REQUEST_ERROR_H_
