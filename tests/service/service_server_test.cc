/*
 * Runs the account service's HTTPS endpoints end to end through a ServiceRunner. It covers
 * malformed requests and the error each one gets, sign-in rate limiting, public route registration
 * and expiry, club device enrolment from request to revocation, and 200 devices sending heartbeats
 * at the same time. The fixture owns one service built with default options and calls it through
 * CallAccountApi. Tests that need other ServiceOptions start their own ServiceRunner. Answers are
 * form bodies checked field by field, and several tests confirm that secrets and tokens never
 * appear in the service log.
 */
#include "service/service_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "service/account_api.h"
#include "service/installation_identity.h"
#include "service/service_test_util.h"

namespace solvanexus {
namespace {

using ::testing::ElementsAre;
using testing::Form;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using testing::ServiceRunner;

// Installation secret, sent as a Bearer token for public routes; PublicIdFromSecret of it is the
// public ID the service answers with.
const std::string kServerSecret(64, 'a');
// Twelve upper-case hex characters, the relay form the service accepts; the bad relay row sends
// the same value in lower case and gets bad_relay.
const std::string kServerRelay = "0123456789AB";

class ServiceServerTest : public ::testing::Test {
 protected:
  // Posts one operation to the fixture's service, with a Bearer token only when one is given.
  AccountResponse Call(std::string_view operation, std::string body,
                       std::string_view token = "") {
    return CallAccountApi(service_.endpoint(), operation, std::move(body),
                          token);
  }
  // Every account in these tests uses the password pw; the status check is EXPECT, so a failed
  // login goes on and then throws from at on the missing token.
  std::string SignIn(const std::string& username) {
    const AccountResponse answer =
        Call("login", Form({{"username", username}, {"password", "pw"}}));
    EXPECT_EQ(answer.status, 200);
    return answer.fields.at("token");
  }

  ServiceRunner service_;
};

// Requests no client of ours would send, through a raw HTTPS client.
TEST_F(ServiceServerTest, BadRequests) {
  service_.AddAccount("owner", "club", "pw");
  const std::string token = SignIn("owner");
  // A raw client lets rows send headers and bodies CallAccountApi would not build, while still
  // verifying the service certificate against the runner's CA.
  httplib::SSLClient client("127.0.0.1", service_.port());
  client.set_ca_cert_path(service_.ca().root_file().c_str());
  client.enable_server_certificate_verification(true);
  const struct {
    const char* name;
    std::string path;
    std::string body;
    std::string authorization;
    int status;
    const char* error;
  } cases[] = {
      {"missing password", "login", "username=owner", "", 400,
       "missing_password"},
      {"bad escape", "login", "username=%G0&password=x", "", 400, "bad_form"},
      {"bad UTF-8", "public-register", "name=%C3%28", "Bearer " + kServerSecret,
       400, "bad_form"},
      {"zero byte", "login", "username=a%00&password=x", "", 400, "bad_form"},
      {"repeated field", "login", "username=a&username=b&password=x", "", 400,
       "bad_form"},
      {"body over the cap", "login", "username=" + std::string(16384, 'a'), "",
       400, "body_too_large"},
      {"overlong name", "public-register", "name=" + std::string(257, 'n'),
       "Bearer " + kServerSecret, 400, "long_name"},
      {"bad relay", "public-register", "name=pc&relay=0123456789ab",
       "Bearer " + kServerSecret, 400, "bad_relay"},
      {"upper-case token", "me", "", "Bearer " + std::string(64, 'A'), 401,
       "invalid_token"},
      {"basic credentials", "me", "", "Basic b3duZXI6cHc=", 401,
       "invalid_token"},
      {"short token", "me", "", "Bearer " + token.substr(1), 401,
       "invalid_token"},
      {"no token", "me", "", "", 401, "invalid_token"},
      {"secret without name", "public-register", "", "Bearer " + kServerSecret,
       400, "missing_name"},
      {"resolve of a relay ID", "public-resolve", "id=" + kServerRelay, "", 400,
       "bad_id"},
      {"unknown operation", "device-wipe", "", "", 404, "unknown_operation"},
      {"unknown path", "../login", "", "", 404, "not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    // Rows with no authorization send no header at all, rather than an empty one.
    if (!c.authorization.empty()) {
      headers.emplace("Authorization", c.authorization);
    }
    // The ../login row must get not_found instead of reaching the login operation.
    const auto result =
        client.Post(("/accounts/client/" + c.path + "/").c_str(), headers,
                    c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    // Every refusal carries exactly one field, error.
    EXPECT_THAT(ParseFormBody(result->body),
                ElementsAre(Pair("error", c.error)));
  }
  // Still serving.
  EXPECT_EQ(Call("me", "", token).status, 200);
}

TEST_F(ServiceServerTest, FailedSignInsAreRateLimited) {
  service::ServiceOptions options;
  // Three failed sign-ins are allowed before refusal.
  options.max_failed_logins = 3;
  ServiceRunner service(options);
  service.AddAccount("owner", "club", "pw");
  const auto login = [&](const char* password) {
    return CallAccountApi(service.endpoint(), "login",
                          Form({{"username", "owner"}, {"password", password}}),
                          "")
        .status;
  };
  // A successful sign-in first does not count toward the limit.
  EXPECT_EQ(login("pw"), 200);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(login("nope"), 401);
  // After three 401s the next attempt is refused with 429, and so is the correct password that
  // follows, so refusal comes before any password check.
  EXPECT_EQ(login("nope"), 429);
  EXPECT_EQ(login("pw"), 429);
}

TEST_F(ServiceServerTest, PublicRoutes) {
  const std::string id = PublicIdFromSecret(kServerSecret);
  // A heartbeat before registering is refused so the client registers.
  EXPECT_EQ(Call("public-heartbeat", "name=pc&relay=", kServerSecret).status,
            401);
  // Nothing is registered yet, so the public ID resolves to 404.
  EXPECT_EQ(Call("public-resolve", "id=" + id).status, 404);

  AccountResponse answer =
      Call("public-register", "name=pc&relay=", kServerSecret);
  ASSERT_EQ(answer.status, 200);
  // Registration answers with a single field, the ID derived from the secret.
  EXPECT_THAT(answer.fields, ElementsAre(Pair("id", id)));
  EXPECT_EQ(Call("public-resolve", "id=" + id).status, 404);  // No relay yet.

  answer =
      Call("public-heartbeat", "name=pc&relay=" + kServerRelay, kServerSecret);
  // The heartbeat with a relay answers with the same ID, and from then on the public ID resolves
  // to that relay.
  EXPECT_THAT(answer.fields, ElementsAre(Pair("id", id)));
  answer = Call("public-resolve", "id=" + id);
  EXPECT_EQ(answer.status, 200);
  EXPECT_THAT(answer.fields, ElementsAre(Pair("relay", kServerRelay)));
  // An ID of the same shape that was never registered is still 404.
  EXPECT_EQ(Call("public-resolve", "id=G00000000000").status, 404);
  // The secret was sent in every call's authorization, yet never reaches the log.
  EXPECT_THAT(service_.LogText(), Not(HasSubstr(kServerSecret)));
}

TEST_F(ServiceServerTest, RouteOfASilentInstallationExpires) {
  service::ServiceOptions options;
  options.route_lifetime = std::chrono::seconds(-1);  // Always stale.
  ServiceRunner service(options);
  ASSERT_EQ(CallAccountApi(service.endpoint(), "public-register",
                           "name=pc&relay=" + kServerRelay, kServerSecret, {})
                .status,
            200);
  // The route was registered with a relay but is already past its lifetime, so resolve treats it
  // as gone.
  EXPECT_EQ(CallAccountApi(service.endpoint(), "public-resolve",
                           "id=" + PublicIdFromSecret(kServerSecret), "")
                .status,
            404);
}

TEST_F(ServiceServerTest, DeviceEnrolment) {
  // Two accounts share Club A and one is in Club B, so visibility across clubs can be checked.
  service_.AddAccount("owner", "Club A", "pw");
  service_.AddAccount("staff", "Club A", "pw");
  service_.AddAccount("rival", "Club B", "pw");

  // The device names its club by the owner account's user name; the MAC is form-encoded.
  AccountResponse request =
      Call("device-request", "club=owner&name=PC-1&mac=" + FormEncode("AA:BB"));
  ASSERT_EQ(request.status, 200);
  const std::string boot_token = request.fields.at("boot_token");
  const std::string code = request.fields.at("code");
  EXPECT_EQ(boot_token.size(), 64u);
  EXPECT_EQ(code.size(), 8u);

  // Before approval a heartbeat answers with nothing but state=pending.
  AccountResponse beat = Call("device-heartbeat", "relay=", boot_token);
  EXPECT_THAT(beat.fields, ElementsAre(Pair("state", "pending")));

  const std::string staff = SignIn("staff");
  const std::string rival = SignIn("rival");
  // Staff of the same club see the pending request with its code and MAC; the rival club sees none
  // and cannot approve it.
  AccountResponse list = Call("device-list", "", staff);
  EXPECT_EQ(list.fields.at("count"), "1");
  EXPECT_EQ(list.fields.at("code_0"), code);
  EXPECT_EQ(list.fields.at("mac_0"), "AA:BB");
  EXPECT_EQ(Call("device-list", "", rival).fields.at("count"), "0");
  EXPECT_EQ(Call("device-approve", "code=" + code, rival).status, 404);

  // Approval returns a 12-character permanent ID beginning with K; approving the same code again
  // is 404, because a code works once.
  AccountResponse approve = Call("device-approve", "code=" + code, staff);
  ASSERT_EQ(approve.status, 200);
  const std::string id = approve.fields.at("id");
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(id[0], 'K');
  EXPECT_EQ(Call("device-approve", "code=" + code, staff).status, 404);

  // The next heartbeat tells the device its ID and name along with the approved state.
  beat = Call("device-heartbeat", "relay=" + kServerRelay, boot_token);
  EXPECT_THAT(beat.fields, ElementsAre(Pair("id", id), Pair("name", "PC-1"),
                                       Pair("state", "approved")));
  // Resolve needs a token from the device's own club: the rival gets 404 and no token gets 401.
  AccountResponse resolve = Call("device-resolve", "id=" + id, staff);
  EXPECT_THAT(resolve.fields, ElementsAre(Pair("relay", kServerRelay)));
  EXPECT_EQ(Call("device-resolve", "id=" + id, rival).status, 404);
  EXPECT_EQ(Call("device-resolve", "id=" + id).status, 401);

  // After revocation the boot token is refused with 403, the ID no longer resolves, and a token
  // the service never issued gets 401.
  EXPECT_EQ(Call("device-revoke", "id=" + id, staff).status, 200);
  EXPECT_EQ(Call("device-heartbeat", "relay=", boot_token).status, 403);
  EXPECT_EQ(Call("device-resolve", "id=" + id, staff).status, 404);
  EXPECT_EQ(Call("device-heartbeat", "relay=", std::string(64, 'c')).status,
            401);

  const std::string log = service_.LogText();
  EXPECT_THAT(log, Not(HasSubstr(boot_token)));
  EXPECT_THAT(log, Not(HasSubstr(staff)));
}

TEST_F(ServiceServerTest, ExpiredCodeEndsTheRequest) {
  service::ServiceOptions options;
  // A zero lifetime makes the code stale at once, so the first heartbeat with its boot token is
  // refused with 401.
  options.code_lifetime = std::chrono::seconds(0);
  ServiceRunner service(options);
  service.AddAccount("owner", "club", "pw");
  const AccountResponse request = CallAccountApi(
      service.endpoint(), "device-request", "club=owner&name=PC&mac=", "");
  ASSERT_EQ(request.status, 200);
  EXPECT_EQ(CallAccountApi(service.endpoint(), "device-heartbeat",
                           "relay=", request.fields.at("boot_token"))
                .status,
            401);
}

// 200 club computers beating 20 times each at once, each over a connection
// of its own: every beat answered and counted.
TEST_F(ServiceServerTest, ManyDevicesBeatAtOnce) {
  constexpr int kClients = 200;
  constexpr int kBeats = 20;
  service::ServiceOptions options;
  options.address_limits.burst = kClients;  // Enrolled from one address.
  ServiceRunner service(options);
  // Shadows the fixture's Call so that requests go to this test's own service.
  const auto Call = [&](std::string_view operation, std::string body) {
    return CallAccountApi(service.endpoint(), operation, std::move(body), "");
  };
  service.AddAccount("owner", "club", "pw");
  std::vector<std::string> tokens;
  // All devices enrol one by one before any thread starts, so every token exists when the
  // heartbeats begin.
  for (int i = 0; i < kClients; ++i) {
    const AccountResponse request = Call(
        "device-request", "club=owner&name=PC-" + std::to_string(i) + "&mac=");
    ASSERT_EQ(request.status, 200);
    tokens.push_back(request.fields.at("boot_token"));
  }
  std::atomic<int> answered = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // Each thread has its own client with keep-alive turned on, so its 20 beats share one
    // connection, and a 30-second read timeout covers the load.
    clients.emplace_back([&, i] {
      httplib::SSLClient client("127.0.0.1", service.port());
      client.set_ca_cert_path(service.ca().root_file().c_str());
      client.enable_server_certificate_verification(true);
      client.set_keep_alive(true);
      client.set_read_timeout(30, 0);
      const httplib::Headers headers = {
          {"Authorization", "Bearer " + tokens[i]}};
      for (int beat = 0; beat < kBeats; ++beat) {
        const auto result = client.Post("/accounts/client/device-heartbeat/",
                                        headers, "relay=" + kServerRelay,
                                        "application/x-www-form-urlencoded");
        // A beat counts only if it gets a 200 whose body is exactly state=pending.
        if (result && result->status == 200 &&
            result->body == "state=pending") {
          ++answered;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered, kClients * kBeats);
  // The store must hold all 200 devices, each with exactly kBeats heartbeats, so no beat was lost
  // or counted twice.
  const auto devices = service.store().ClubDevices("club");
  ASSERT_EQ(devices.size(), static_cast<size_t>(kClients));
  for (const auto& device : devices) {
    EXPECT_EQ(service.store().DeviceHeartbeats(device.id), kBeats);
  }
}

}  // namespace
}  // namespace solvanexus
