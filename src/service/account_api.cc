#include "service/account_api.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "base/fail.h"
#include "base/hex.h"
#include "base/random.h"
#include "service/account_request_error.h"
#include "service/account_transport.h"

namespace solvanexus {
namespace {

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

const ServiceEndpoint& ConfiguredService() {
  static const ServiceEndpoint endpoint = [] {
    ServiceEndpoint value{SX_SERVICE_HOST, SX_SERVICE_PORT, ""};
    if (const char* host = std::getenv("SOLVANEXUS_SERVICE_HOST");
        host != nullptr && *host != '\0') {
      value.host = host;
    }
    if (const char* port = std::getenv("SOLVANEXUS_SERVICE_PORT");
        port != nullptr && *port != '\0') {
      const std::string_view text(port);
      unsigned number = 0;
      const auto [end, error] =
          std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || end != text.data() + text.size() ||
          number == 0 || number > 65535) {
        Fail(kAccountRequestFailed);
      }
      value.port = static_cast<std::uint16_t>(number);
    }
    if (const char* ca = std::getenv("SOLVANEXUS_SERVICE_CA"); ca != nullptr) {
      value.ca_file = ca;
    }
    return value;
  }();
  return endpoint;
}

AccountResponse CallAccountApi(std::string_view operation, std::string body,
                               std::string_view bearer_token) {
  return CallAccountApi(ConfiguredService(), operation, std::move(body),
                        bearer_token);
}

AccountResponse CallAccountApi(const ServiceEndpoint& service,
                               std::string_view operation, std::string body,
                               std::string_view bearer_token,
                               const AccountApiLimits& limits) {
  std::string answer;
  try {
    if (body.empty()) body = "client=solvanexus";
    if (!IsAccountOperation(operation)) Fail(kAccountRequestFailed);
    if (!bearer_token.empty() && !IsLowerHex(bearer_token, 64))
      Fail(kAccountRequestFailed);
    // Reserved up front: no reallocation leaves unwiped copies.
    answer.reserve(kMaxFormBody);
    AccountResponse response = PerformAccountRequest(
        service, operation, body, bearer_token, limits, answer);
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
