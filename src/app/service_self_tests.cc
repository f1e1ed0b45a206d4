/*
 * Runs the two service checks against the account service. One proves that the installation's
 * public ID is stable and that the public register and heartbeat routes echo it back. The other
 * proves that bad credentials and an unknown token are refused. Failures throw std::runtime_error
 * through Require, carrying the message that the caller logs. The secret and password strings are
 * wiped once they are no longer needed.
 */
#include "app/service_self_tests.h"

#include <stdexcept>

#include "base/hex.h"
#include "base/random.h"
#include "base/report.h"
#include "net/access_code.h"
#include "platform/machine_identity.h"
#include "service/account_api.h"
#include "service/installation_identity.h"

namespace solvanexus {
namespace {

void Require(bool condition, const char* message) {
  if (!condition) throw std::runtime_error(message);
}

// Returns 2 × `bytes` lowercase hex characters, e.g. 16 bytes give a 32-character string.
std::string RandomHex(size_t bytes) {
  std::vector<uint8_t> random(bytes);
  FillRandom(random);
  return ToLowerHex(random);
}

// One route update; true when the service answered 200 with `id`.
bool RouteAnswered(const char* operation, const std::string& body,
                   const std::string& secret, const std::string& id) {
  AccountResponse answer;
  // Only std::runtime_error from the call counts as "not answered"; other exception types reach
  // the caller.
  try {
    answer = CallAccountApi(operation, body, secret);
  } catch (const std::runtime_error&) {
    return false;
  }
  const auto found = answer.fields.find("id");
  return answer.status == 200 && found != answer.fields.end() &&
         found->second == id;
}

}  // namespace

std::string RunPublicApiTest() {
  std::string secret = LoadInstallationSecret();
  const std::string id = PublicIdFromSecret(secret);
  std::string again = LoadInstallationSecret();
  const bool stable = again == secret && PublicIdFromSecret(again) == id;
  Wipe(again);
  Require(stable, "Installation identity changed");
  Require(GroupForDisplay("9876KLMN") == "9876 KLMN",
          "Internet ID grouping failed");
  const std::string body = "name=" + FormEncode(ComputerName());
  const bool registered = RouteAnswered("public-register", body, secret, id);
  // The heartbeat is sent only after a successful registration.
  const bool beating =
      registered && RouteAnswered("public-heartbeat", body, secret, id);
  // The route results are kept in flags so the secret is wiped before either Require below can
  // throw.
  Wipe(secret);
  Require(registered, "Public registration failed");
  Require(beating, "Public heartbeat failed");
  return "{\"ok\":true,\"id\":" + JsonString(id) + ",\"no_account\":true}";
}

std::string RunAccountApiTest() {
  // A name no account can have (service names are at most 150 bytes, this
  // one is random) and a random password.
  std::string password = RandomHex(16);
  // Unlike RouteAnswered, errors from CallAccountApi are not caught here, so a transport failure
  // fails the test with its own message.
  const AccountResponse login = CallAccountApi(
      "login",
      "username=" + FormEncode("solvanexus-self-test-" + RandomHex(16)) +
          "&password=" + FormEncode(password),
      "");
  Wipe(password);
  const auto error = login.fields.find("error");
  Require(login.status == 401 && error != login.fields.end() &&
              error->second == "invalid_credentials",
          "Invalid credentials were not rejected");
  const AccountResponse me = CallAccountApi("me", "", std::string(64, '0'));
  Require(me.status == 401, "Invalid token was not rejected");
  return "{\"ok\":true,\"https_verified\":true,"
         "\"invalid_credentials_rejected\":true}";
}

}  // namespace solvanexus
