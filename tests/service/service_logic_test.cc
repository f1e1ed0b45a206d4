// Sign-in, public route and club enrolment as the window drives them, each
// status path against a real service or a stand-in answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "base/text_conversion.h"
#include "platform/process_lock.h"
#include "platform/session_event_queue.h"
#include "service/account_sign_in.h"
#include "service/device_enrollment.h"
#include "service/installation_identity.h"
#include "service/public_route.h"
#include "service/service_test_util.h"
#include "service/target_resolution.h"

namespace solvanexus {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ServiceRunner;
using Kind = AccountSignIn::Kind;
using Next = AccountSignIn::Next;

// Fixed installation secret; the public route's ID comes from PublicIdFromSecret of it, so tests
// can predict the registered ID.
const std::string kSecret(64, 'b');
// Twelve upper-case hex characters, the relay form ResolveRelayId accepts; MalformedRoutes shows
// that lower case, 11 characters and 13 characters are all refused.
const std::string kRelay = "00112233AABB";

// Waits for the one notice of a finished request.
void ExpectNotice(SessionEventQueue& queue, SessionEvent event) {
  // Waits up to 20 seconds and requires exactly one notice, so a duplicate request fails the test
  // as surely as a lost one; the ASSERT returns from this helper only, not from the test.
  const auto notices = queue.WaitAndDrain(std::chrono::seconds(20));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].event, event);
}

// Binds CallAccountApi to the running service; the endpoint is copied into the lambda, so the
// callable holds no reference to the runner.
AccountApi ApiOf(ServiceRunner& service) {
  return [endpoint = service.endpoint()](std::string_view operation,
                                         std::string body,
                                         std::string_view token) {
    return CallAccountApi(endpoint, operation, std::move(body), token);
  };
}

// Answers every call with `answer` and records the operations.
struct FakeApi {
  // A default-constructed AccountResponse is what these tests use for a service that gives no
  // usable answer.
  explicit FakeApi(AccountResponse first = {}) : answer(std::move(first)) {}

  // Tests replace it between requests, and every later call returns the new value.
  AccountResponse answer;
  // The lambda locks this before appending, because requests may run away from the test thread.
  std::mutex mutex;
  // Each entry is the operation name, a space, and the exact form body, so tests can check the
  // encoding.
  std::vector<std::string> calls;
  // The callable captures this, so the FakeApi must outlive every object that holds it; the token
  // argument is ignored.
  AccountApi Api() {
    return
        [this](std::string_view operation, std::string body, std::string_view) {
          std::lock_guard lock(mutex);
          calls.push_back(std::string(operation) + " " + body);
          return answer;
        };
  }
};

class AccountSignInTest : public ::testing::Test {
 protected:
  // Every test starts with one account whose club name is Cyrillic and whose password contains a
  // space, which exercises UTF-8 and form encoding.
  AccountSignInTest() { service_.AddAccount("anna", "Клуб", "pass word"); }

  // Drives one sign-in to its answer: the password buffer is wiped on start, a request is in
  // flight, one account notice arrives, and the Next from handling it is returned.
  Next SignIn(AccountSignIn& account, std::u16string password) {
    account.StartAccountAction(Kind::kLogin, u"anna", &password);
    EXPECT_TRUE(password.empty());
    EXPECT_TRUE(account.in_flight());
    ExpectNotice(queue_, SessionEvent::kAccountAnswer);
    return account.OnAccountAnswer();
  }

  ServiceRunner service_;
  SessionEventQueue queue_;
};

TEST_F(AccountSignInTest, SignInVerifyAndSignOut) {
  AccountSignIn account(queue_, ApiOf(service_));
  std::u16string empty;
  // An empty password is refused locally with a prompt; nothing is sent, so no notice is queued.
  account.StartAccountAction(Kind::kLogin, u"anna", &empty);
  EXPECT_EQ(account.status_text(), u"Введите логин и пароль.");
  EXPECT_FALSE(account.in_flight());

  // A wrong password keeps the account page open and shows the same text as an expired sign-in.
  EXPECT_EQ(SignIn(account, u"wrong"), Next::kNothing);
  EXPECT_FALSE(account.signed_in());
  EXPECT_TRUE(account.account_page_open());
  EXPECT_EQ(account.status_text(),
            u"Неверный логин/пароль или срок входа истёк. Войдите заново.");

  std::u16string password = u"pass word";
  account.StartAccountAction(Kind::kLogin, u"anna", &password);
  std::u16string again = u"pass word";
  account.StartAccountAction(Kind::kLogin, u"anna", &again);  // Ignored.
  // Even the ignored second start clears the password it was handed, so no copy lingers.
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(account.status_text(),
            u"Проверяем аккаунт по защищённому соединению…");
  // Only one notice arrives, because the ignored start sent nothing.
  ExpectNotice(queue_, SessionEvent::kAccountAnswer);
  EXPECT_EQ(account.OnAccountAnswer(), Next::kNothing);
  EXPECT_TRUE(account.signed_in());
  EXPECT_FALSE(account.account_page_open());
  EXPECT_EQ(account.user_name(), u"anna");
  EXPECT_EQ(account.club_name(), u"Клуб");
  EXPECT_EQ(account.status_text(),
            u"Вход выполнен. Пароль не сохраняется на этом компьютере.");

  // Signed in, a connection waits for "me".
  EXPECT_EQ(account.BeginConnection(false, false), Next::kNothing);
  EXPECT_EQ(account.BeginConnection(false, false), Next::kNothing);  // Busy.
  ExpectNotice(queue_, SessionEvent::kAccountAnswer);
  // The answer to me confirms the token, and only then does the connection go ahead; with both
  // flags false that is the viewer.
  EXPECT_EQ(account.OnAccountAnswer(), Next::kStartViewer);
  EXPECT_EQ(account.BeginConnection(true, true), Next::kNothing);  // Session.
  // The session case sent no request, so the queue holds no notice.
  EXPECT_TRUE(queue_.Drain().empty());

  // Sign-out drops the local token before the service answers, so the PC is signed out whatever
  // the answer is.
  account.StartAccountAction(Kind::kLogout);
  EXPECT_FALSE(account.signed_in());  // At once, before the answer.
  EXPECT_TRUE(account.token().empty());
  ExpectNotice(queue_, SessionEvent::kAccountAnswer);
  account.OnAccountAnswer();
  EXPECT_EQ(account.status_text(), u"Вы вышли из аккаунта.");

  // Signed out, a connection starts at once; other actions ask to sign in.
  EXPECT_EQ(account.BeginConnection(true, false), Next::kStartHost);
  // Verifying the host needs a sign-in; it is refused locally with nothing in flight.
  account.StartAccountAction(Kind::kVerifyHost);
  EXPECT_EQ(account.status_text(), u"Для подключения войдите в аккаунт клуба.");
  EXPECT_FALSE(account.in_flight());
}

TEST_F(AccountSignInTest, ExpiredTokenSignsOutAndConnectsNothing) {
  AccountSignIn account(queue_, ApiOf(service_));
  SignIn(account, u"pass word");
  ASSERT_TRUE(account.signed_in());
  // The token ends on the service (signed out elsewhere).
  ASSERT_EQ(
      CallAccountApi(service_.endpoint(), "logout", "", account.token()).status,
      200);
  // Locally the token is still held, so the connection first checks it with the service, which now
  // rejects it.
  EXPECT_EQ(account.BeginConnection(true, false), Next::kNothing);
  ExpectNotice(queue_, SessionEvent::kAccountAnswer);
  // A rejected token signs the account out and starts nothing, whichever flags were passed.
  EXPECT_EQ(account.OnAccountAnswer(), Next::kNothing);
  EXPECT_FALSE(account.signed_in());
  EXPECT_TRUE(account.account_page_open());
  EXPECT_EQ(account.status_text(),
            u"Неверный логин/пароль или срок входа истёк. Войдите заново.");
}

TEST_F(AccountSignInTest, OtherAnswers) {
  // A valid token here is 64 lower-case characters; rows below drop one character or use upper
  // case, and both are handled like an unreachable service.
  const std::string good_token(64, 'c');
  // Each row is a fake login answer with its status and fields, then the status text expected and
  // whether the account ends up signed in.
  const struct {
    const char* name;
    int status;
    std::vector<std::pair<std::string, std::string>> fields;
    std::u16string text;
    bool signed_in;
  } cases[] = {
      {"429",
       429,
       {},
       u"Слишком много попыток. Повторите вход через 15 минут.",
       false},
      {"403",
       403,
       {{"error", "suspended"}},
       u"Доступ запрещён. Проверьте статус клуба в личном кабинете сервиса.",
       false},
      {"unreachable",
       0,
       {},
       u"Сервис аккаунтов недоступен. Проверьте интернет и повторите.",
       false},
      {"short token",
       200,
       {{"token", good_token.substr(1)}, {"username", "a"}, {"club", "c"}},
       u"Сервис аккаунтов недоступен. Проверьте интернет и повторите.",
       false},
      {"upper-case token",
       200,
       {{"token", std::string(64, 'C')}, {"username", "a"}, {"club", "c"}},
       u"Сервис аккаунтов недоступен. Проверьте интернет и повторите.",
       false},
      {"no club",
       200,
       {{"token", good_token}, {"username", "a"}},
       u"Сервис аккаунтов недоступен. Проверьте интернет и повторите.",
       false},
      {"good",
       200,
       {{"token", good_token}, {"username", "a"}, {"club", "c"}},
       u"Вход выполнен. Пароль не сохраняется на этом компьютере.",
       true},
  };
  // Each row gets its own fake and AccountSignIn, so no state leaks between rows; the shared queue
  // is emptied by each SignIn taking its one notice.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's pairs become the response's field collection.
    FakeApi fake{{c.status, {c.fields.begin(), c.fields.end()}}};
    AccountSignIn account(queue_, fake.Api());
    SignIn(account, u"pw");
    EXPECT_EQ(account.status_text(), c.text);
    EXPECT_EQ(account.signed_in(), c.signed_in);
    // Whatever the answer, exactly one login call is made, with the user name and password
    // form-encoded and no retry.
    EXPECT_THAT(fake.calls, ElementsAre("login username=anna&password=pw"));
  }
}

TEST_F(AccountSignInTest, FailedSignOutStillSignsOut) {
  FakeApi fake{
      {200,
       {{"token", std::string(64, 'd')}, {"username", "a"}, {"club", "c"}}}};
  AccountSignIn account(queue_, fake.Api());
  SignIn(account, u"pw");
  // From here every call gets an empty response, so the logout request fails.
  fake.answer = AccountResponse{};
  account.StartAccountAction(Kind::kLogout);
  ExpectNotice(queue_, SessionEvent::kAccountAnswer);
  account.OnAccountAnswer();
  EXPECT_FALSE(account.signed_in());
  // The text then says that the sign-in on this PC ended while the server token lives out its
  // expiry.
  EXPECT_EQ(account.status_text(),
            u"Вход на этом ПК завершён. На сервере токен истечёт в течение 2 "
            u"часов.");
}

class PublicRouteTest : public ::testing::Test {
 protected:
  // Builds a route for the fixed secret, with its public ID, callbacks for the secret and the
  // computer name, and a lock file under the service folder that PublicRoute takes before each
  // update.
  PublicRoute MakeRoute(AccountApi api, PublicRouteOptions options = {}) {
    return PublicRoute(
        queue_, std::move(api), PublicIdFromSecret(kSecret),
        [] { return kSecret; }, [] { return std::string("PC 7"); },
        service_.folder().path() / "data" / "route.lock", options);
  }
  // Handles the one route notice and checks that the route is idle afterwards.
  void Answer(PublicRoute& route) {
    ExpectNotice(queue_, SessionEvent::kRouteAnswer);
    route.OnRouteAnswer();
    EXPECT_FALSE(route.in_flight());
  }

  ServiceRunner service_;
  SessionEventQueue queue_;
};

TEST_F(PublicRouteTest, RegistersThenBeatsAndIsResolved) {
  PublicRoute route = MakeRoute(ApiOf(service_));
  // The first update, with nothing confirmed yet, registers the route; an empty relay means none
  // is known yet.
  route.SendRouteUpdate("");
  route.SendRouteUpdate("");  // In flight: ignored.
  Answer(route);
  EXPECT_TRUE(route.route_confirmed());

  route.OnStatusChanged("");  // Same relay: nothing.
  EXPECT_FALSE(route.in_flight());
  route.OnStatusChanged(kRelay);  // A new relay goes out at once.
  EXPECT_TRUE(route.in_flight());
  Answer(route);
  EXPECT_TRUE(route.route_confirmed());
  // Resolving the public ID directly against the service returns the relay that the update sent.
  const AccountResponse resolved = CallAccountApi(
      service_.endpoint(), "public-resolve", "id=" + route.public_id(), "");
  EXPECT_EQ(resolved.fields.at("relay"), kRelay);
  // The service log records both a successful register and a successful heartbeat.
  const std::string log = service_.LogText();
  EXPECT_THAT(log, HasSubstr("public-register/ 200"));
  EXPECT_THAT(log, HasSubstr("public-heartbeat/ 200"));
}

TEST_F(PublicRouteTest, AnswersDecideTheConfirmation) {
  // The fake answers with the ID derived from kSecret, and a matching ID is what confirms the
  // route.
  FakeApi fake{{200, {{"id", PublicIdFromSecret(kSecret)}}}};
  PublicRoute route = MakeRoute(fake.Api());
  // No answer has arrived yet, so last_status starts at 0.
  EXPECT_EQ(route.last_status(), 0);
  route.SendRouteUpdate("");
  Answer(route);
  ASSERT_TRUE(route.route_confirmed());
  EXPECT_EQ(route.last_status(), 200);
  fake.answer = {500, {}};  // Kept.
  route.SendRouteUpdate("");
  Answer(route);
  // A server error leaves an earlier confirmation in place while last_status records the 500.
  EXPECT_TRUE(route.route_confirmed());
  EXPECT_EQ(route.last_status(), 500);
  fake.answer = {401, {}};  // Registers again.
  route.SendRouteUpdate("");
  Answer(route);
  // A 401 drops the confirmation, so the next update registers again.
  EXPECT_FALSE(route.route_confirmed());
  fake.answer = {200, {{"id", "G00000000000"}}};  // Another ID.
  route.SendRouteUpdate(kRelay);
  Answer(route);
  // A 200 whose id differs from the expected public ID does not confirm the route.
  EXPECT_FALSE(route.route_confirmed());
  // PC 7 goes out as PC%207; the two middle calls are heartbeats because the route was confirmed,
  // and the last call registers after the 401.
  EXPECT_THAT(fake.calls,
              ElementsAre("public-register name=PC%207&relay=",
                          "public-heartbeat name=PC%207&relay=",
                          "public-heartbeat name=PC%207&relay=",
                          "public-register name=PC%207&relay=" + kRelay));
}

TEST_F(PublicRouteTest, UpdateIsSkippedWhileAnotherProcessHoldsTheLock) {
  FakeApi fake{{200, {{"id", PublicIdFromSecret(kSecret)}}}};
  // A short lock wait makes the skipped update give up quickly.
  PublicRoute route =
      MakeRoute(fake.Api(), {.lock_wait = std::chrono::milliseconds(20)});
  // The lock's folder must exist before the test can take the lock itself.
  std::filesystem::create_directories(service_.folder().path() / "data");
  // The test holds the route lock with zero wait, as another process would.
  auto held =
      ProcessLock::Acquire(service_.folder().path() / "data" / "route.lock",
                           std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  // The update cannot get the lock, so it still posts its notice but sends nothing and leaves the
  // route unconfirmed.
  route.SendRouteUpdate("");
  Answer(route);
  EXPECT_FALSE(route.route_confirmed());
  EXPECT_TRUE(fake.calls.empty());
}

class DeviceEnrollmentTest : public ::testing::Test {
 protected:
  // Takes the device notice and checks OnDeviceAnswer's result, true when the session must stop;
  // the time is passed in so that watchdog tests control the clock.
  void Answer(DeviceEnrollment& device, bool expect_stop = false,
              DeviceEnrollment::Clock::time_point now =
                  DeviceEnrollment::Clock::now()) {
    ExpectNotice(queue_, SessionEvent::kDeviceAnswer);
    EXPECT_EQ(device.OnDeviceAnswer(now), expect_stop);
    EXPECT_FALSE(device.in_flight());
  }

  ServiceRunner service_;
  SessionEventQueue queue_;
};

TEST_F(DeviceEnrollmentTest, CodeApprovalHeartbeatsAndRevocation) {
  // The device request names its club by this account's user name.
  service_.AddAccount("club-one", "Club", "pw");
  const std::string staff = CallAccountApi(service_.endpoint(), "login",
                                           "username=club-one&password=pw", "")
                                .fields.at("token");
  DeviceEnrollment device(queue_, ApiOf(service_));
  // With a session already active, no enrolment starts.
  EXPECT_EQ(device.RequestEnrollment(true, u"club-one", u"PC-7", ""),
            DeviceEnrollment::Request::kSessionActive);
  EXPECT_EQ(device.RequestEnrollment(false, u"club-one", u"PC-7", ""),
            DeviceEnrollment::Request::kStarted);
  EXPECT_EQ(device.RequestEnrollment(false, u"club-one", u"PC-7", ""),
            DeviceEnrollment::Request::kBusy);
  // The request's answer supplies an eight-character code, shown with its ten-minute lifetime.
  Answer(device);
  const std::u16string code = device.enrollment_code();
  ASSERT_EQ(code.size(), 8u);
  EXPECT_EQ(device.status_text(),
            u"Код регистрации: " + code +
                u"\r\nДействует 10 минут. Подтвердите его в агенте клуба.");

  // A timer tick while waiting sends a heartbeat without stopping anything, and its answer reports
  // the pending state.
  EXPECT_FALSE(device.OnTimer(DeviceEnrollment::Clock::now(), ""));
  Answer(device);
  EXPECT_EQ(device.status_text(), u"Ожидание подтверждения. Код: " + code);
  EXPECT_FALSE(device.enrolled());

  // The code is approved from the club side, directly against the service with the staff token.
  const AccountResponse approved =
      CallAccountApi(service_.endpoint(), "device-approve",
                     "code=" + Utf16ToUtf8(code), staff);
  ASSERT_EQ(approved.status, 200);
  // The next heartbeat carries the relay and learns the permanent ID.
  device.SendDeviceHeartbeat(kRelay);
  Answer(device);
  EXPECT_TRUE(device.enrolled());
  EXPECT_EQ(device.permanent_id(), approved.fields.at("id"));
  EXPECT_EQ(device.status_text(),
            u"ПК зарегистрирован: PC-7\r\nПостоянный ID: " +
                Utf8ToUtf16(approved.fields.at("id")) +
                u"\r\nДля сеанса нажмите «Предоставить доступ».");
  // The relay sent with the heartbeat is what the club resolves for the permanent ID.
  EXPECT_EQ(CallAccountApi(service_.endpoint(), "device-resolve",
                           "id=" + device.permanent_id(), staff)
                .fields.at("relay"),
            kRelay);

  ASSERT_EQ(CallAccountApi(service_.endpoint(), "device-revoke",
                           "id=" + device.permanent_id(), staff)
                .status,
            200);
  device.SendDeviceHeartbeat("");
  // After revocation the heartbeat answer asks for the session to stop and wipes the device token
  // and ID.
  Answer(device, /*expect_stop=*/true);
  EXPECT_FALSE(device.enrolled());
  EXPECT_TRUE(device.DeviceToken().empty());
  EXPECT_TRUE(device.permanent_id().empty());
  device.SendDeviceHeartbeat("");  // No token: nothing is sent.
  EXPECT_FALSE(device.in_flight());
}

TEST_F(DeviceEnrollmentTest, MalformedAnswersChangeNothing) {
  // A 63-character boot token is one short of 64, so the whole answer is refused and no token is
  // kept.
  FakeApi fake{{200, {{"boot_token", std::string(63, 'e')}, {"code", "C"}}}};
  DeviceEnrollment device(queue_, fake.Api());
  device.RequestEnrollment(false, u"club-one", u"PC", "AA:BB:CC:DD:EE:FF");
  Answer(device);
  EXPECT_EQ(device.status_text(), u"Некорректный ответ сервера регистрации.");
  EXPECT_TRUE(device.DeviceToken().empty());
  device.SendDeviceHeartbeat("");
  EXPECT_FALSE(device.in_flight());
  // Colons in the MAC go out as %3A in the request body.
  EXPECT_THAT(fake.calls,
              ElementsAre("device-request club=club-one&name=PC&mac=AA%3ABB%"
                          "3ACC%3ADD%3AEE%3AFF"));

  // With a 64-character token set by hand, an approved answer that lacks id is refused too and
  // leaves the device not enrolled.
  device.SetDeviceToken(std::string(64, 'e'));
  fake.answer = {200, {{"state", "approved"}, {"name", "PC"}}};  // No "id".
  device.SendDeviceHeartbeat("");
  Answer(device);
  EXPECT_EQ(device.status_text(), u"Некорректный ответ сервера регистрации.");
  EXPECT_FALSE(device.enrolled());
}

TEST_F(DeviceEnrollmentTest, WatchdogStopsTheSessionAfter85Seconds) {
  FakeApi fake{
      {200, {{"state", "approved"}, {"id", "K0123456789A"}, {"name", "PC"}}}};
  DeviceEnrollment device(queue_, fake.Api());
  device.SetDeviceToken(std::string(64, 'f'));
  // All times are offsets from start passed in explicitly, so the watchdog is tested without
  // waiting.
  const auto start = DeviceEnrollment::Clock::now();
  device.SendDeviceHeartbeat("");
  Answer(device, false, start);
  ASSERT_TRUE(device.enrolled());

  fake.answer = AccountResponse{};  // The service goes away.
  // Fifteen seconds in, a failed heartbeat changes the status text but keeps the enrolment.
  EXPECT_FALSE(device.OnTimer(start + std::chrono::seconds(15), ""));
  Answer(device, false, start + std::chrono::seconds(15));
  EXPECT_TRUE(device.enrolled());
  EXPECT_EQ(device.status_text(),
            u"Сервер регистрации недоступен. Получите новый код.");
  // At 85 seconds the tick still does not stop the session.
  EXPECT_FALSE(device.OnTimer(start + std::chrono::seconds(85), ""));
  Answer(device, false, start + std::chrono::seconds(85));
  // At 90 seconds, with no heartbeat confirmed since start, the timer itself returns stop and
  // clears the enrolment and token.
  EXPECT_TRUE(device.OnTimer(start + std::chrono::seconds(90), ""));
  EXPECT_FALSE(device.enrolled());
  EXPECT_TRUE(device.DeviceToken().empty());
  EXPECT_EQ(device.status_text(),
            u"Сервер не подтверждает регистрацию. Сеанс остановлен; получите "
            u"новый код.");
}

// What a Viewer joins for each kind of Internet ID.
TEST(ResolveRelayIdTest, AgainstTheService) {
  // A real service is used, so each kind of ID goes through the real resolve operations.
  ServiceRunner service;
  service.AddAccount("club-one", "Club", "pw");
  const AccountApi api = ApiOf(service);
  const std::string token =
      api("login", "username=club-one&password=pw", "").fields.at("token");
  const std::string public_id = PublicIdFromSecret(kSecret);
  // Returns the runtime_error text from ResolveRelayId, or no error when the call returns
  // normally.
  const auto error_of = [&](std::string_view target, std::string_view key) {
    try {
      ResolveRelayId(api, target, key);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Before registration a public ID has no route.
  EXPECT_EQ(error_of(public_id, ""),
            "Computer is offline or has not enabled access");
  // Registering with the secret as the bearer token makes the public ID resolvable.
  ASSERT_EQ(api("public-register", "name=pc&relay=" + kRelay, kSecret).status,
            200);
  EXPECT_EQ(ResolveRelayId(api, public_id, ""), kRelay);
  EXPECT_EQ(ResolveRelayId(api, kRelay, ""), kRelay);  // Already a relay ID.

  // A permanent ID like this one needs a club token; without one, resolving it fails with a
  // sign-in message.
  EXPECT_EQ(error_of("K0123456789A", ""),
            "Sign in to your club account to use a permanent ID");
  // A real token for a device that does not exist and a token the service never issued give the
  // same message.
  EXPECT_EQ(error_of("K0123456789A", token),
            "Club computer is offline or unavailable");
  EXPECT_EQ(error_of("K0123456789A", std::string(64, '0')),
            "Club computer is offline or unavailable");
}

TEST(ResolveRelayIdTest, MalformedRoutes) {
  // Each row is a device-resolve answer and the error that ResolveRelayId must throw for it; lower
  // case, 11 characters and 13 characters are all invalid routes.
  const struct {
    FormFields fields;
    const char* error;
  } cases[] = {
      {{{"relay", "00112233aabb"}}, "Invalid device route"},
      {{{"relay", "00112233AAB"}}, "Invalid device route"},
      {{{"relay", "00112233AABBC"}}, "Invalid device route"},
      {{}, "invalid map<K, T> key"},
  };
  // Every row makes exactly one device-resolve call whose body holds only the ID.
  for (const auto& c : cases) {
    FakeApi fake{{200, c.fields}};
    try {
      ResolveRelayId(fake.Api(), "K0123456789A", std::string(64, 'a'));
      // Reaching this line means nothing was thrown, so the row's expected error is reported as a
      // failure.
      ADD_FAILURE() << c.error;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_THAT(fake.calls, ElementsAre("device-resolve id=K0123456789A"));
  }
}

TEST(PrimaryMacTextTest, FirstOperationalEthernet) {
  // Fields are positional: a name, three flags, then the hardware address; only an entry with all
  // three flags set and a six-byte address is chosen.
  const NetworkInterface loopback{"lo", false, true, true, {0, 0, 0, 0, 0, 0}};
  const NetworkInterface wifi{"wlan0", false, true, true, {1, 2, 3, 4, 5, 6}};
  const NetworkInterface down{"eth0", true, false, false, {7, 7, 7, 7, 7, 7}};
  const NetworkInterface no_carrier{
      "eth1", true, true, false, {8, 8, 8, 8, 8, 8}};
  const NetworkInterface odd{"ib0", true, true, true, {1, 2, 3, 4, 5, 6, 7, 8}};
  const NetworkInterface wired{
      "eth2", true, true, true, {0x0a, 0xbc, 0xde, 0xf0, 0x12, 0x34}};
  const NetworkInterface second{"eth3", true, true, true, {9, 9, 9, 9, 9, 9}};
  // No entry qualifies, so the result is empty.
  EXPECT_EQ(PrimaryMacText({loopback, wifi}), "");
  // An eight-byte address is skipped even with every flag set.
  EXPECT_EQ(PrimaryMacText({down, no_carrier, odd}), "");
  // The first qualifying entry wins over a later one and is printed as upper-case hex pairs joined
  // by colons.
  EXPECT_EQ(PrimaryMacText({wifi, down, odd, wired, second}),
            "0A:BC:DE:F0:12:34");
  EXPECT_EQ(PrimaryMacText({}), "");
}

}  // namespace
}  // namespace solvanexus
