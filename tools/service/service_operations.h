#ifndef SOLVANEXUS_SERVICE_SERVICE_OPERATIONS_H_
#define SOLVANEXUS_SERVICE_SERVICE_OPERATIONS_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/service_options.h"
#include "service/service_store.h"
#include "service/sign_in_limiter.h"

namespace solvanexus::service {

// An answer: HTTP status and form body.
struct ServiceAnswer {
  int status = 200;
  std::string body;
};

// The operations under "/accounts/client/<operation>/", independent of the
// transport. Bad requests get 400 with an "error" field, a bad or unknown
// bearer token 401, an unknown operation 404 "unknown_operation", a
// refused sign-in 429 "too_many_attempts". Unknown and known account names
// cost the same work and get the same answers ("login" 401
// "invalid_credentials", "device-request" 200 with a code that is never
// approved). Thread-safe: worker threads call Serve at once.
class ServiceOperations {
 public:
  ServiceOperations(const ServiceOptions& options, ServiceStore& store);

  // Operations anyone may call without a token (rate limited per address).
  static bool IsOpen(std::string_view operation);
  // "login": the password check runs on threads of its own.
  static bool IsSignIn(std::string_view operation) {
    return operation == "login" || operation == "password-change";
  }

  // Runs one operation for a client at `address` (the limiter's key). The
  // form `body` is wiped. Throws only on a store failure.
  ServiceAnswer Serve(std::string_view operation, std::string& body,
                      std::optional<std::string_view> authorization,
                      const std::string& address);

  // Removes silent routes, stale pending devices, expired tokens and old
  // sign-in failures; returns a log line when something was removed.
  std::optional<std::string> Sweep();

 private:
  class Call;
  const ServiceOptions& options_;
  ServiceStore& store_;
  std::unique_ptr<SignInLimiter> limiter_;
};

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_SERVICE_OPERATIONS_H_
