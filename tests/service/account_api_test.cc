/*
 * Checks the account HTTPS client, CallAccountApi, against a real in-process service and against
 * FakeService, a one-route httplib TLS server signed by a test CA. Against the service the tests
 * cover sign-in, logout and log redaction, plus how connections are reused, how TLS sessions are
 * resumed, and how connections are replaced after the service closes them for being idle. Against
 * FakeService they check the exact request sent, the inputs refused before any request is made,
 * the answers that are turned into errors, and the certificate, name and protocol checks. Every
 * client-side failure is expected to surface as the one runtime_error text in ExpectCallFails.
 */
#include "service/account_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <thread>

#include "service/service_test_util.h"

namespace solvanexus {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::IssuedCertificate;
using ::testing::Not;
using ::testing::Pair;
using testing::ServiceRunner;
using testing::TempDir;
using testing::TestCa;

// Has the 64-character lowercase-hex shape the client requires of a token, so calls that carry it
// reach the server.
const std::string kZeroToken(64, '0');

// Throws exactly the one error text of the client.
void ExpectCallFails(const std::function<void()>& call) {
  // A call that returns normally is recorded as a failure. An exception other than runtime_error
  // escapes and fails the test.
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Account HTTPS request failed");
  }
}

// An HTTPS server on 127.0.0.1 whose one route the test writes, with a
// certificate for the names given.
class FakeService {
 public:
  FakeService(const TestCa& ca, const std::vector<std::string>& names,
              httplib::Server::Handler handler)
      : issued_(ca.Issue("fake", names)),
        http_(issued_.certificate.c_str(), issued_.key.c_str()) {
    // The pattern admits only lowercase letters and hyphens between the slashes, so misspelled
    // operations in RefusedBeforeSending would still match. Their zero request count therefore
    // shows the client refused them itself.
    http_.Post(R"(/accounts/client/([a-z-]+)/)",
               [this, handler](const httplib::Request& request,
                               httplib::Response& response) {
                 // The handler runs on the server thread. `requests` is atomic for that reason,
                 // and the strings are read only after the client call has returned.
                 ++requests;
                 last_body = request.body;
                 last_authorization = request.get_header_value("Authorization");
                 last_user_agent = request.get_header_value("User-Agent");
                 handler(request, response);
               });
    http_.set_tcp_nodelay(true);
    // The client keeps connections open; one request each lets Stop return
    // at once instead of after the keep-alive time.
    http_.set_keep_alive_max_count(1);
    // Binding before the listening thread starts gives the chosen port at once. The yield loop
    // then keeps a test from connecting before the listener is running.
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::yield();
  }
  ~FakeService() {
    http_.stop();
    thread_.join();
  }
  // The trusted CA can differ from the one that issued the certificate, which is how
  // UntrustedPeersFail builds a chain that does not verify.
  ServiceEndpoint endpoint(const TestCa& trusted) const {
    return {"127.0.0.1", static_cast<uint16_t>(port_),
            trusted.root_file().string()};
  }

  // Each case in AnswersThatFail builds a new FakeService, so this counter starts at zero for
  // every case.
  std::atomic<int> requests = 0;
  std::string last_body, last_authorization, last_user_agent;

 private:
  IssuedCertificate issued_;
  httplib::SSLServer http_;
  int port_ = 0;
  std::thread thread_;
};

class AccountApiTest : public ::testing::Test {
 protected:
  ServiceRunner service_;
};

TEST_F(AccountApiTest, SignInAnswersOfTheService) {
  service_.AddAccount("anna", "Клуб один", "correct horse");
  const ServiceEndpoint endpoint = service_.endpoint();

  const AccountResponse bad =
      CallAccountApi(endpoint, "login", "username=anna&password=wrong", "");
  EXPECT_EQ(bad.status, 401);
  // A wrong password comes back as status 401 with exactly one field, not as a thrown error.
  EXPECT_THAT(bad.fields, ElementsAre(Pair("error", "invalid_credentials")));

  const AccountResponse good = CallAccountApi(
      endpoint, "login",
      "username=anna&password=" + FormEncode("correct horse"), "");
  ASSERT_EQ(good.status, 200);
  const std::string token = good.fields.at("token");
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(good.fields.at("club"), "Клуб один");

  const AccountResponse me = CallAccountApi(endpoint, "me", "", token);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.fields.at("username"), "anna");
  EXPECT_EQ(CallAccountApi(endpoint, "me", "", kZeroToken).status, 401);
  EXPECT_EQ(CallAccountApi(endpoint, "logout", "", token).status, 200);
  // After logout the same token is refused, so the service must be invalidating it rather than the
  // client forgetting it.
  EXPECT_EQ(CallAccountApi(endpoint, "me", "", token).status, 401);

  // Neither the password nor the token reaches the service's log.
  const std::string log = service_.LogText();
  EXPECT_THAT(log, HasSubstr("/accounts/client/login/ 401"));
  EXPECT_THAT(log, Not(HasSubstr("correct")));
  EXPECT_THAT(log, Not(HasSubstr(token)));
}

// Heartbeats from one worker thread after another travel over one kept-alive
// TLS connection.
TEST_F(AccountApiTest, CallsReuseTheirConnection) {
  const std::string secret(64, 'a');
  const ServiceEndpoint endpoint = service_.endpoint();
  const std::uint64_t before = service_.accepted_connections();
  for (const char* operation :
       {"public-register", "public-heartbeat", "public-heartbeat"}) {
    SCOPED_TRACE(operation);
    std::thread worker([&] {
      EXPECT_EQ(
          CallAccountApi(endpoint, operation, "name=pc&relay=", secret).status,
          200);
    });
    worker.join();
  }
  EXPECT_EQ(service_.accepted_connections() - before, 1u);
}

// Calls at once need connections of their own; the later ones resume the
// TLS session of the first.
TEST_F(AccountApiTest, NewConnectionsResumeTheTlsSession) {
  const ServiceEndpoint endpoint = service_.endpoint();
  // This call runs alone first, so a TLS session exists before the concurrent calls need new
  // connections.
  EXPECT_EQ(
      CallAccountApi(endpoint, "public-resolve", "id=G00000000000", "").status,
      404);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      EXPECT_EQ(
          CallAccountApi(endpoint, "public-resolve", "id=G00000000000", "")
              .status,
          404);
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Unless the four concurrent calls actually forced extra connections, the resumption check below
  // would prove nothing.
  ASSERT_GT(service_.accepted_connections(), 1u);
  // Every connection after the first resumes, for example 5 accepted and 4 resumed.
  EXPECT_EQ(service_.resumed_sessions(), service_.accepted_connections() - 1);
}

// A connection the service closed after its idle time is replaced by one
// that resumes the TLS session.
TEST_F(AccountApiTest, ConnectionsClosedWhileIdleAreReplaced) {
  service::ServiceOptions options;
  options.deadlines.idle = std::chrono::milliseconds(100);
  ServiceRunner service(options);
  const ServiceEndpoint endpoint = service.endpoint();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(CallAccountApi(endpoint, "public-resolve", "id=G00000000000", "")
                  .status,
              404);
    // 400 ms is well past the 100 ms idle time, so the service has closed the connection before
    // the second call is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  EXPECT_EQ(service.accepted_connections(), 2u);
  EXPECT_EQ(service.resumed_sessions(), 1u);
}

TEST_F(AccountApiTest, RequestShape) {
  TestCa ca(service_.folder().path(), "fake-root");
  FakeService fake(ca, {"127.0.0.1"},
                   [](const httplib::Request&, httplib::Response& response) {
                     response.set_content("ok=1", "text/plain");
                   });
  const AccountResponse answer =
      CallAccountApi(fake.endpoint(ca), "me", "", kZeroToken);
  EXPECT_EQ(answer.status, 200);
  // Called with an empty form, "me" still sends client=solvanexus, which the client adds itself.
  EXPECT_EQ(fake.last_body, "client=solvanexus");
  EXPECT_EQ(fake.last_authorization, "Bearer " + kZeroToken);
  EXPECT_EQ(fake.last_user_agent, "Solvanexus/0.6.0");
  CallAccountApi(fake.endpoint(ca), "public-resolve", "id=G1", "");
  EXPECT_EQ(fake.last_body, "id=G1");
  // With an empty token no Authorization header is sent, and httplib reports the missing header as
  // "".
  EXPECT_EQ(fake.last_authorization, "");
}

TEST_F(AccountApiTest, RefusedBeforeSending) {
  TestCa ca(service_.folder().path(), "fake-root");
  FakeService fake(ca, {"127.0.0.1"},
                   [](const httplib::Request&, httplib::Response& response) {
                     response.set_content("ok=1", "text/plain");
                   });
  const ServiceEndpoint endpoint = fake.endpoint(ca);
  // The bad tokens are one character short, one long, one with an uppercase hex digit, and one
  // with a non-hex letter.
  const std::string bad_tokens[] = {std::string(63, 'a'), std::string(65, 'a'),
                                    std::string("A").append(63, 'a'),
                                    std::string("g").append(63, 'a')};
  for (const std::string& token : bad_tokens) {
    ExpectCallFails([&] { CallAccountApi(endpoint, "me", "", token); });
  }
  for (const char* operation : {"Login", "login/", "", "device-lists"}) {
    ExpectCallFails([&] { CallAccountApi(endpoint, operation, "", ""); });
  }
  EXPECT_EQ(fake.requests, 0);
}

TEST_F(AccountApiTest, AnswersThatFail) {
  TestCa ca(service_.folder().path(), "fake-root");
  const struct {
    const char* name;
    int status;
    std::string body;
    bool fails;
    size_t fields;
  } cases[] = {
      {"500 with a form body", 500, "error=x", false, 0},
      {"302", 302, "", false, 0},
      {"400 with fields", 400, "error=bad", false, 1},
      {"403 with fields", 403, "error=no", false, 1},
      {"404 with fields", 404, "error=no", false, 0},
      {"answer at the cap", 200, "x=" + std::string(16382, 'a'), false, 1},
      {"answer over the cap", 200, "x=" + std::string(16383, 'a'), true, 0},
      {"big 500", 500, std::string(16385, 'a'), true, 0},
      {"malformed 200", 200, "x=%FF", true, 0},
      {"malformed 401", 401, "missing", true, 0},
      {"malformed 500 ignored", 500, "missing", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService fake(
        ca, {"127.0.0.1"},
        [&c](const httplib::Request&, httplib::Response& response) {
          response.status = c.status;
          if (c.status == 302) {
            response.set_header("Location", "/accounts/client/me/");
          }
          response.set_content(c.body, "text/plain");
        });
    if (c.fails) {
      ExpectCallFails([&] { CallAccountApi(fake.endpoint(ca), "me", "", ""); });
      continue;
    }
    const AccountResponse answer =
        CallAccountApi(fake.endpoint(ca), "me", "", "");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.fields.size(), c.fields);
    // Exactly one request means the 302 was handed back as is, not followed to its Location.
    EXPECT_EQ(fake.requests, 1);  // A redirect is not followed.
  }
}

TEST_F(AccountApiTest, UntrustedPeersFail) {
  TestCa ca(service_.folder().path(), "fake-root");
  TestCa stranger(service_.folder().path(), "stranger-root");
  auto answer = [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok=1", "text/plain");
  };
  FakeService wrong_name(ca, {"service.example"}, answer);
  ExpectCallFails(
      [&] { CallAccountApi(wrong_name.endpoint(ca), "me", "", ""); });
  FakeService right_name(ca, {"127.0.0.1"}, answer);
  ExpectCallFails(
      [&] { CallAccountApi(right_name.endpoint(stranger), "me", "", ""); });
  // Without a CA file only the system store counts; the test root is not
  // in it.
  ServiceEndpoint system_store = right_name.endpoint(ca);
  system_store.ca_file.clear();
  ExpectCallFails([&] { CallAccountApi(system_store, "me", "", ""); });
  // Zero requests shows each failure happened during the TLS handshake, before any HTTP was sent.
  EXPECT_EQ(wrong_name.requests + right_name.requests, 0);
  // Succeeds with the right name and CA, so the failures above come from trust and not from the
  // fake itself.
  EXPECT_EQ(CallAccountApi(right_name.endpoint(ca), "me", "", "").status, 200);
}

TEST_F(AccountApiTest, UnreachableServiceFails) {
  ServiceEndpoint nowhere = service_.endpoint();
  // Port 1 is expected to refuse the connection, which the client must report with the same error
  // text.
  nowhere.port = 1;  // Nothing listens there.
  ExpectCallFails([&] { CallAccountApi(nowhere, "me", "", ""); });
}

TEST_F(AccountApiTest, OnlyTls12IsOffered) {
  TestCa ca(service_.folder().path(), "fake-root");
  const IssuedCertificate issued = ca.Issue("tls13", {"127.0.0.1"});
  // Requiring at least TLS 1.3 on the server makes the handshake fail exactly when the client
  // offers nothing newer than TLS 1.2.
  httplib::SSLServer tls13_only([&](SSL_CTX& context) {
    return SSL_CTX_set_min_proto_version(&context, TLS1_3_VERSION) == 1 &&
           SSL_CTX_use_certificate_chain_file(
               &context, issued.certificate.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&context, issued.key.c_str(),
                                       SSL_FILETYPE_PEM) == 1;
  });
  tls13_only.Post(R"(/accounts/client/me/)",
                  [](const httplib::Request&, httplib::Response& response) {
                    response.set_content("ok=1", "text/plain");
                  });
  const int port = tls13_only.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { tls13_only.listen_after_bind(); });
  while (!tls13_only.is_running()) std::this_thread::yield();
  ExpectCallFails([&] {
    CallAccountApi(
        {"127.0.0.1", static_cast<uint16_t>(port), ca.root_file().string()},
        "me", "", "");
  });
  tls13_only.stop();
  serving.join();
}

}  // namespace
}  // namespace solvanexus
