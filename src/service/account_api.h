#ifndef SOLVANEXUS_SERVICE_ACCOUNT_API_H_
#define SOLVANEXUS_SERVICE_ACCOUNT_API_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/form_encoding.h"

namespace solvanexus {

// One answer of the club service.
struct AccountResponse {
  // HTTP status; callers store 0 when the call threw.
  std::int32_t status = 0;
  // Answer fields; filled only for status 200, 400, 401 and 403.
  FormFields fields;
};

// Where the service lives: service_host, service_port and service_ca (a PEM
// file of trusted roots used instead of the system store, for a self-hosted
// service) of the configuration (CurrentProgramConfig: solvanexus.conf
// files, then the SOLVANEXUS_SERVICE_* variables), else the build settings
// SX_SERVICE_HOST and SX_SERVICE_PORT.
struct ServiceEndpoint {
  std::string host;
  std::uint16_t port = 443;
  std::string ca_file;  // Empty: the system's trust store.
};

// The endpoint for this process (read once, on first use).
const ServiceEndpoint& ConfiguredService();

// The endpoint and where each part came from, in Russian, for reports.
std::string DescribeConfiguredService();

// Time limits of one call. Name resolution and connecting share one limit
// (the sum); a send or receive that moves no byte for `transfer_stall`
// fails; the whole call never takes longer than the sum of all four.
struct AccountApiLimits {
  std::chrono::milliseconds resolve{4000};
  std::chrono::milliseconds connect{4000};
  std::chrono::milliseconds send{5000};
  std::chrono::milliseconds receive{5000};
};

// Posts one form to "/accounts/client/" + operation + "/" over HTTPS and
// returns the answer. Blocking; reentrant, called on worker threads only.
// The calls of the process share a cache of open connections and TLS
// sessions: a call reuses a kept-alive connection to the same endpoint (with
// the same trusted roots) when one is free, else opens one and resumes a
// TLS session when it can.
//
// `operation` must be one of "login", "me", "logout", "public-register",
// "public-heartbeat", "public-resolve", "device-request", "device-heartbeat",
// "device-resolve", "device-list", "device-approve", "device-revoke". An
// empty `body` is sent as "client=solvanexus". `bearer_token` is empty (no
// Authorization header) or 64 characters of "0123456789abcdef". Both checks
// fail before any network activity.
//
// TLS 1.2 only, the peer certificate and host name verified, no redirects
// (a 3xx comes back as its status with no fields), no cookies, no
// credentials other than the token, the answer capped at kMaxFormBody bytes
// while it is read. The body, the token header and the answer are wiped
// before returning.
//
// Every failure throws std::runtime_error "Account HTTPS request failed":
// unknown operation, malformed token, any transport, TLS, certificate or
// time-out error, an answer over the cap, a malformed answer body for status
// 200, 400, 401 or 403.
AccountResponse CallAccountApi(std::string_view operation, std::string body,
                               std::string_view bearer_token);
AccountResponse CallAccountApi(const ServiceEndpoint& service,
                               std::string_view operation, std::string body,
                               std::string_view bearer_token,
                               const AccountApiLimits& limits = {});

// True for the names CallAccountApi accepts.
bool IsAccountOperation(std::string_view operation);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_ACCOUNT_API_H_
