/*
 * Checks and sends the club service's account calls. IsAccountOperation matches a name against the
 * fixed list of twelve operations. ConfiguredService and DescribeConfiguredService read one
 * settings record, built on first use from the program configuration or the build defaults.
 * CallAccountApi validates the operation and token, hands the request to PerformAccountRequest
 * with a preallocated answer buffer, wipes the body and answer, and turns every exception into the
 * single request-failed error.
 */
#include "service/account_api.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "base/fail.h"
#include "base/hex.h"
#include "base/random.h"
#include "platform/program_config.h"
#include "service/account_request_error.h"
#include "service/account_transport.h"

namespace solvanexus {
namespace {

// Exact, case-sensitive names; IsAccountOperation does a linear search, so "Login" or "login " is
// rejected.
constexpr std::array<std::string_view, 12> kOperations = {"login",
                                                          "me",
                                                          "logout",
                                                          "public-register",
                                                          "public-heartbeat",
                                                          "public-resolve",
                                                          "device-request",
                                                          "device-heartbeat",
                                                          "device-resolve",
                                                          "device-list",
                                                          "device-approve",
                                                          "device-revoke"};

}  // namespace

bool IsAccountOperation(std::string_view operation) {
  return std::find(kOperations.begin(), kOperations.end(), operation) !=
         kOperations.end();
}

namespace {

struct ServiceSettings {
  ServiceEndpoint endpoint;
  std::string description;
};

const ServiceSettings& CurrentServiceSettings() {
  // A function-local static is initialised once, thread-safely, on the first call; this process
  // does not see later configuration changes.
  static const ServiceSettings settings = [] {
    const ProgramConfig config = CurrentProgramConfig();
    const ConfigValue host =
        ConfigOr(config, ConfigKey::kServiceHost, SX_SERVICE_HOST);
    const ConfigValue port = ConfigOr(config, ConfigKey::kServicePort,
                                      std::to_string(SX_SERVICE_PORT));
    const ConfigValue ca = ConfigOr(config, ConfigKey::kServiceCa, "");
    ServiceSettings value{{host.value, *ParseConfigPort(port.value), ca.value},
                          ""};
    // The report pairs each value with its origin. An empty CA file is shown as the system store,
    // and the port is the configured text, not the parsed number.
    value.description = host.value + " (" + DescribeConfigOrigin(host) +
                        "), порт " + port.value + " (" +
                        DescribeConfigOrigin(port) + "), корневой сертификат " +
                        (ca.value.empty() ? "системный" : ca.value) + " (" +
                        DescribeConfigOrigin(ca) + ")";
    return value;
  }();
  return settings;
}

}  // namespace

const ServiceEndpoint& ConfiguredService() {
  return CurrentServiceSettings().endpoint;
}

std::string DescribeConfiguredService() {
  return CurrentServiceSettings().description;
}

AccountResponse CallAccountApi(std::string_view operation, std::string body,
                               std::string_view bearer_token) {
  // Uses the default AccountApiLimits: 4000 + 4000 ms to resolve and connect, and 18000 ms for the
  // whole call.
  return CallAccountApi(ConfiguredService(), operation, std::move(body),
                        bearer_token);
}

AccountResponse CallAccountApi(const ServiceEndpoint& service,
                               std::string_view operation, std::string body,
                               std::string_view bearer_token,
                               const AccountApiLimits& limits) {
  std::string answer;
  try {
    // The default body is set before the checks, so no call is sent with an empty form.
    if (body.empty()) body = "client=solvanexus";
    if (!IsAccountOperation(operation)) Fail(kAccountRequestFailed);
    // An empty token means no Authorization header; any other token must pass IsLowerHex with
    // length 64.
    if (!bearer_token.empty() && !IsLowerHex(bearer_token, 64))
      Fail(kAccountRequestFailed);
    // Reserved up front: no reallocation leaves unwiped copies.
    answer.reserve(kMaxFormBody);
    AccountResponse response = PerformAccountRequest(
        service, operation, body, bearer_token, limits, answer);
    // The fields are already parsed into response, so the raw answer text is no longer needed.
    Wipe(answer);
    Wipe(body);
    return response;
  } catch (const std::exception&) {
    Wipe(answer);
    Wipe(body);
    Fail(kAccountRequestFailed);  // Whatever failed, callers see the one
                                  // message.
  }
}

}  // namespace solvanexus
