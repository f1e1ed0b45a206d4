// The staff console's side of the service: its files and headers, the
// origin check, the list fields it shows and the password change.
#include "service/staff_console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "service/account_api.h"
#include "service/service_test_util.h"

namespace solvanexus::service {
namespace {

using testing::Form;
using ::testing::HasSubstr;
using testing::ServiceRunner;

TEST(StaffConsoleTest, OriginMustBeThisServiceAsReached) {
  // An origin counts as own only when it is https with exactly the host and port the request
  // reached. Plain http, a longer host, another port, "null" and an empty host are all refused.
  const struct {
    const char* origin;
    const char* host;
    bool own;
  } cases[] = {
      {"https://club.example", "club.example", true},
      {"https://127.0.0.1:8443", "127.0.0.1:8443", true},
      {"http://club.example", "club.example", false},
      {"https://club.example.evil", "club.example", false},
      {"https://club.example:444", "club.example", false},
      {"null", "club.example", false},
      {"https://", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOwnOrigin(c.origin, c.host), c.own) << c.origin;
  }
}

class StaffConsoleServerTest : public ::testing::Test {
 protected:
  // service_ is declared before client_, so its port is ready here. The client trusts only the
  // runner's test CA and verifies the certificate.
  StaffConsoleServerTest() : client_("127.0.0.1", service_.port()) {
    client_.set_ca_cert_path(service_.ca().root_file().c_str());
    client_.enable_server_certificate_verification(true);
    service_.AddAccount("owner", "club", "old-password");
  }

  std::string SignIn(const std::string& password) {
    const AccountResponse answer = CallAccountApi(
        service_.endpoint(), "login",
        Form({{"username", "owner"}, {"password", password}}), "");
    // Returns the login token, or an empty string when the login does not answer 200.
    return answer.status == 200 ? answer.fields.at("token") : "";
  }

  // "status body" of an operation the program's client does not call.
  std::string Post(const std::string& operation, const std::string& body,
                   const std::string& token) {
    httplib::Headers headers;
    // The Authorization header is sent only with a non-empty token, so an empty token makes an
    // unsigned request.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const auto answer =
        client_.Post("/accounts/client/" + operation + "/", headers, body,
                     "application/x-www-form-urlencoded");
    // A missing response becomes "no answer", so comparisons fail readably instead of
    // dereferencing null.
    return answer ? std::to_string(answer->status) + " " + answer->body
                  : "no answer";
  }

  ServiceRunner service_;
  httplib::SSLClient client_;
};

TEST_F(StaffConsoleServerTest, ServesItsFilesWithASelfOnlyPolicy) {
  for (const char* path : {"/", "/console.css", "/console.js"}) {
    const auto answer = client_.Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 200) << path;
    EXPECT_EQ(answer->body, FindConsoleFile(path)->body) << path;
    EXPECT_THAT(answer->get_header_value("Content-Security-Policy"),
                HasSubstr("default-src 'none'; script-src 'self'"));
    EXPECT_EQ(answer->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store");
  }
  EXPECT_THAT(client_.Get("/")->get_header_value("Content-Type"),
              HasSubstr("text/html"));
  // Only exact paths are served: another name, a query string, a trailing slash or an API path
  // fetched with GET all give 404.
  for (const char* path :
       {"/index.html", "/?x=1", "/console.js/", "/accounts/client/login/"}) {
    EXPECT_EQ(client_.Get(path)->status, 404) << path;
  }
}

TEST_F(StaffConsoleServerTest, RequestsFromAnotherOriginAreRefused) {
  const std::string token = SignIn("old-password");
  // The own origin includes the port the client actually reached, matching the host the service
  // was reached at.
  const std::string own =
      "https://127.0.0.1:" + std::to_string(service_.port());
  for (const auto& [origin, status] : std::vector<std::pair<std::string, int>>{
           {"https://evil.example", 403}, {"null", 403}, {own, 200}}) {
    const auto answer =
        client_.Post("/accounts/client/device-list/",
                     {{"Authorization", "Bearer " + token}, {"Origin", origin}},
                     "client=solvanexus", "application/x-www-form-urlencoded");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status) << origin;
    if (status == 403) {
      EXPECT_EQ(answer->body, "error=foreign_origin");
    }
  }
}

TEST_F(StaffConsoleServerTest, ListShowsHeartbeatAgeAndOnline) {
  const std::string token = SignIn("old-password");
  // A device request needs no token and creates a pending device; as the only device it is index 0
  // in the list.
  const AccountResponse request = CallAccountApi(
      service_.endpoint(), "device-request",
      Form({{"club", "owner"}, {"name", "pc"}, {"mac", "02:00:00:00:00:01"}}),
      "");
  ASSERT_EQ(request.status, 200);
  AccountResponse list =
      CallAccountApi(service_.endpoint(), "device-list", "", token);
  // Pending means never seen and offline, with `age_0` a small count since the request; allowing
  // up to 2 covers a slow run.
  EXPECT_EQ(list.fields.at("state_0"), "pending");
  EXPECT_EQ(list.fields.at("seen_0"), "");
  EXPECT_EQ(list.fields.at("online_0"), "0");
  EXPECT_LE(std::stoi(list.fields.at("age_0")), 2);
  // The approve result is not checked. The heartbeat with the request's boot_token then marks the
  // device as seen.
  CallAccountApi(service_.endpoint(), "device-approve",
                 Form({{"code", request.fields.at("code")}}), token);
  EXPECT_EQ(CallAccountApi(service_.endpoint(), "device-heartbeat", "",
                           request.fields.at("boot_token"))
                .status,
            200);
  list = CallAccountApi(service_.endpoint(), "device-list", "", token);
  EXPECT_EQ(list.fields.at("state_0"), "approved");
  EXPECT_LE(std::stoi(list.fields.at("seen_0")), 2);
  EXPECT_EQ(list.fields.at("online_0"), "1");
  EXPECT_EQ(list.fields.at("age_0"), "");
}

TEST_F(StaffConsoleServerTest, PasswordChangeEndsOtherSignIns) {
  const std::string token = SignIn("old-password");
  const std::string other = SignIn("old-password");
  const auto change = [&](const std::string& current,
                          const std::string& fresh) {
    return Post("password-change",
                Form({{"password", current}, {"new_password", fresh}}), token);
  };
  // A too-short new password gives 400 and a wrong current one 403. Neither changes anything, as
  // the later change from old-password shows.
  EXPECT_EQ(change("old-password", "short"), "400 error=short_password");
  EXPECT_EQ(change("wrong-password", "new-password"),
            "403 error=invalid_credentials");
  EXPECT_EQ(change("old-password", "new-password"), "200 status=changed");
  EXPECT_EQ(SignIn("old-password"), "");
  EXPECT_NE(SignIn("new-password"), "");
  // The token that made the change stays valid, while the other sign-in is ended.
  EXPECT_EQ(CallAccountApi(service_.endpoint(), "me", "", token).status, 200);
  EXPECT_EQ(CallAccountApi(service_.endpoint(), "me", "", other).status, 401);
  EXPECT_EQ(Post("password-change",
                 Form({{"password", "new-password"},
                       {"new_password", "newer-password"}}),
                 ""),
            "401 error=invalid_token");
}

}  // namespace
}  // namespace solvanexus::service
