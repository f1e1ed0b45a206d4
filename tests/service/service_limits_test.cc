// The limits that keep the service up for everyone while one address
// misbehaves, each against a real service on loopback. The misbehaving
// client talks from 127.0.0.2, everybody else from other loopback
// addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "service/account_api.h"
#include "service/raw_https.h"
#include "service/service_test_util.h"
#include "service/sqlite_store.h"

namespace solvanexus {
namespace {

using std::chrono::milliseconds;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using testing::RawAnswer;
using testing::RawHttps;
using testing::ServiceRunner;
using ::testing::StartsWith;

constexpr char kAttacker[] = "127.0.0.2";
constexpr char kOther[] = "127.0.0.3";

// Resident memory of this process, read from its VmRSS line in kB: "VmRSS:   123456 kB" yields
// 123456 × 1024 bytes. Returns 0 when the line is missing.
std::size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// A TLS 1.2 connection (no tickets after the handshake, so anything
// readable is the answer).
std::unique_ptr<RawHttps> Connect(ServiceRunner& service,
                                  const std::string& source = kAttacker) {
  // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function; on failure the client
  // is still returned.
  auto client = std::make_unique<RawHttps>(service.port(), source);
  EXPECT_TRUE(client->Handshake(service.ca().root_file().string(), nullptr,
                                TLS1_2_VERSION));
  return client;
}

// Request budgets so large that no test here runs them out, which leaves only the sign-in limits
// in play.
service::ServiceOptions Unthrottled() {
  service::ServiceOptions options;
  options.address_limits.burst = 100000;
  options.address_limits.per_second = 100000;
  return options;
}

TEST(ServiceLimitsTest, BodiesAndHeadersAreCappedWhateverTheFraming) {
  ServiceRunner service;
  const std::string post =
      "POST /accounts/client/login/ HTTP/1.1\r\nHost: x\r\n";
  // Hex size 10000 is 65536 bytes, so each piece is one 64 KiB chunk and 4096 pieces make 256 MiB.
  const std::string chunk64k = "10000\r\n" + std::string(65536, 'a') + "\r\n";
  // Each case sends head, then piece up to repeat times, then tail. Chunk sizes are hex: the over
  // case sends two chunks of 0x2001 = 8193 bytes. The at-cap case sends two of 0x2000 = 8192
  // (16384 in all, the first opening with username=) and expects that body to be parsed into a
  // long_username error rather than refused. The header cases send 16384 bytes in one line, or
  // 2000 × 17 = 34000 bytes of short lines.
  const struct {
    const char* name;
    std::string head;
    std::string piece;  // Sent `repeat` times while no answer has come.
    int repeat;
    std::string tail;
    int status;
    const char* error;
  } cases[] = {
      {"chunked 256 MiB", post + "Transfer-Encoding: chunked\r\n\r\n", chunk64k,
       4096, "0\r\n\r\n", 400, "body_too_large"},
      {"declared 256 MiB", post + "Content-Length: 268435456\r\n\r\n",
       std::string(65536, 'a'), 4096, "", 400, "body_too_large"},
      {"chunked one byte over", post + "Transfer-Encoding: chunked\r\n\r\n",
       "2001\r\n" + std::string(8193, 'a') + "\r\n", 2, "0\r\n\r\n", 400,
       "body_too_large"},
      {"chunked at the cap",
       post + "Transfer-Encoding: chunked\r\n\r\n" +
           "2000\r\nusername=" + std::string(8183, 'a') + "\r\n",
       "", 0, "2000\r\n" + std::string(8192, 'a') + "\r\n0\r\n\r\n", 400,
       "long_username"},
      {"one long header", post + "X-Fill: " + std::string(16384, 'h') + "\r\n",
       "", 0, "Content-Length: 0\r\n\r\n", 400, "headers_too_large"},
      {"many headers", post, "X-F: 1234567890\r\n", 2000,
       "Content-Length: 0\r\n\r\n", 400, "headers_too_large"},
  };
  // Measured once, before all cases, so the bound at the end covers them together.
  const std::size_t resident_before = ResidentBytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = Connect(service);
    ASSERT_TRUE(client->Send(c.head));
    std::size_t sent = c.head.size();
    // Feeding stops as soon as an answer is readable, since the service may already have closed; a
    // failed Send also stops it.
    for (int i = 0; i < c.repeat && !client->Readable(); ++i) {
      if (!client->Send(c.piece)) break;
      sent += c.piece.size();
    }
    // The tail goes out only if nothing has been answered yet, so the answer may arrive before or
    // after it.
    if (!client->Readable() && client->Send(c.tail)) sent += c.tail.size();
    const std::optional<RawAnswer> answer = client->Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_THAT(answer->fields, ElementsAre(Pair("error", c.error)));
    // The service stopped reading long before the end.
    EXPECT_LT(sent, 64u << 20);
  }
  // Growth must stay under 48 MiB across all six cases, less than one 256 MiB body.
  EXPECT_LT(ResidentBytes(), resident_before + (48u << 20));
  // One line per answered request, body sizes within the cap.
  for (const std::string& line : service.LogLines()) {
    // 268435456 is the declared 256 MiB length; no line may carry it.
    EXPECT_THAT(line, Not(HasSubstr("268435456")));
  }
}

// 300 connections that never start TLS, 64 that send a header line every
// 100 ms and a chunked body without end, all from one address: another
// address is answered meanwhile, and every one of them is closed by its
// deadline.
TEST(ServiceLimitsTest, SlowAndIdleConnectionsDoNotStopOthers) {
  // Short deadlines keep the waits below within seconds; max_connections 400 admits all 364
  // connections from 127.0.0.2.
  service::ServiceOptions options;
  options.deadlines.handshake = milliseconds(1000);
  options.deadlines.request = milliseconds(2000);
  options.address_limits.max_connections = 400;
  ServiceRunner service(options);
  std::vector<std::unique_ptr<RawHttps>> idle;
  for (int i = 0; i < 300; ++i) {
    // Plain TCP only, with no handshake, so the handshake deadline must close these.
    idle.push_back(std::make_unique<RawHttps>(service.port(), kAttacker));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::vector<std::unique_ptr<RawHttps>> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(Connect(service));
    // Each opens a request head that the feeder below extends one header line at a time and never
    // ends.
    ASSERT_TRUE(slow.back()->Send(
        "POST /accounts/client/login/ HTTP/1.1\r\nHost: x\r\n"));
  }
  std::atomic<bool> stop = false;
  std::atomic<int> slow_closed = 0;
  // Every 100 ms, one more header line goes to each connection still open; the first failed Send
  // marks it closed and counts it.
  std::thread feeder([&] {
    std::vector<bool> open(slow.size(), true);
    while (!stop) {
      for (size_t i = 0; i < slow.size(); ++i) {
        if (open[i] && !slow[i]->Send("X-Slow: 1\r\n")) {
          open[i] = false;
          ++slow_closed;
        }
      }
      std::this_thread::sleep_for(milliseconds(100));
    }
  });
  // Seconds to spare on a loaded machine; a thread per connection made
  // this wait 20 s and more.
  AccountApiLimits limits;
  // Each phase of these calls is bounded by 2 s, so the five 404s show the service still answers
  // while the 364 connections are held.
  limits.resolve = limits.connect = limits.send = limits.receive =
      milliseconds(2000);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CallAccountApi(service.endpoint(), "public-resolve",
                             "id=G00000000000", "", limits)
                  .status,
              404);
  }
  // 5 s each, against the 1000 ms handshake deadline.
  for (auto& connection : idle) {
    EXPECT_TRUE(connection->ClosedWithin(milliseconds(5000)));
  }
  const auto until = std::chrono::steady_clock::now() + milliseconds(8000);
  // Up to 8 s in all for the feeder to see every slow connection closed, against the 2000 ms
  // request deadline.
  while (slow_closed < 64 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  stop = true;
  // Joined before the check and before slow goes out of scope, since the thread reads slow and the
  // atomics.
  feeder.join();
  EXPECT_EQ(slow_closed, 64);
}

// Each deadline closes its kind of connection, not earlier than it is due.
TEST(ServiceLimitsTest, DeadlinesCloseConnections) {
  service::ServiceOptions options;
  // The deadlines are set far apart, so each case's close can be told apart from the others.
  options.deadlines.handshake = milliseconds(400);
  options.deadlines.request = milliseconds(900);
  options.deadlines.idle = milliseconds(1500);
  ServiceRunner service(options);
  const std::string ca = service.ca().root_file().string();
  const struct {
    const char* name;
    std::function<void(RawHttps&)> start;
    milliseconds due;
  } cases[] = {
      {"no handshake", [](RawHttps&) {}, options.deadlines.handshake},
      {"no request", [&](RawHttps& c) { ASSERT_TRUE(c.Handshake(ca)); },
       options.deadlines.request},
      {"half a request",
       [&](RawHttps& c) {
         // TLS 1.2 as in Connect; the request line alone leaves the head unfinished.
         ASSERT_TRUE(c.Handshake(ca, nullptr, TLS1_2_VERSION));
         ASSERT_TRUE(c.Send("POST /accounts/client/me/ HTTP/1.1\r\n"));
       },
       options.deadlines.request},
      {"idle after an answer",
       [&](RawHttps& c) {
         ASSERT_TRUE(c.Handshake(ca, nullptr, TLS1_2_VERSION));
         // After this answer (401), the idle deadline applies.
         const auto answer = c.Post("me", "");
         ASSERT_TRUE(answer);
         EXPECT_EQ(answer->status, 401);
       },
       options.deadlines.idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttps client(service.port(), kAttacker);
    c.start(client);
    // The clock starts after start(), so a close exactly on time reads as due minus the setup
    // time. The 100 ms slack absorbs that, and 3 s past due is the upper bound.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.ClosedWithin(c.due + milliseconds(3000)));
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              c.due - milliseconds(100));
  }
}

TEST(ServiceLimitsTest, ConnectionsPerAddressAreCapped) {
  service::ServiceOptions options;
  options.address_limits.max_connections = 8;
  ServiceRunner service(options);
  std::vector<std::unique_ptr<RawHttps>> held;
  for (int i = 0; i < 8; ++i) held.push_back(Connect(service));
  RawHttps refused(service.port(), kAttacker);
  EXPECT_FALSE(refused.Handshake(service.ca().root_file().string()));
  auto other = Connect(service, kOther);
  const auto answer = other->Post("public-resolve", "id=G00000000000");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
}

// Operations without a token spend the address's budget; operations with
// one do not, and other addresses keep theirs.
TEST(ServiceLimitsTest, OpenOperationsAreRateLimitedPerAddress) {
  service::ServiceOptions options;
  options.address_limits.burst = 3;
  // 0.001 per second refills one request every 1000 s, so only the burst of 3 counts during the
  // test.
  options.address_limits.per_second = 0.001;
  ServiceRunner service(options);
  auto attacker = Connect(service);
  // The first three tokenless calls spend the burst, whatever their status. The table then expects
  // public-register to be refused with 429 despite its token, a fourth tokenless call to be
  // refused, and device-heartbeat and me with a token to reach their token check (401) instead.
  const struct {
    const char* operation;
    std::string body;
    std::string token;
    int status;
  } steps[] = {
      {"public-resolve", "id=G00000000000", "", 404},
      {"device-request", "club=x&name=y&mac=", "", 200},
      {"login", "username=x&password=y", "", 401},
      {"public-register", "name=pc", std::string(64, 'e'), 429},
      {"public-resolve", "id=G00000000000", "", 429},
      {"device-heartbeat", "relay=", std::string(64, 'f'), 401},
      {"me", "", std::string(64, 'f'), 401},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.operation);
    const auto answer = attacker->Post(step.operation, step.body, step.token);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, step.status);
    // Refusals carry a single error field.
    if (step.status == 429) {
      EXPECT_THAT(answer->fields,
                  ElementsAre(Pair("error", "too_many_requests")));
    }
  }
  // The temporary client lives until the end of this statement; the answer is kept by value.
  const auto other =
      Connect(service, kOther)->Post("public-resolve", "id=G00000000000");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
}

// 100 wrong passwords at once from one address: at most the limit of them
// is checked, the rest refused before hashing.
TEST(ServiceLimitsTest, ConcurrentSignInsCannotPassTheLimit) {
  ServiceRunner service(Unthrottled());
  service.store().AddAccount("owner", "club", "pw", 20000);
  std::vector<std::unique_ptr<RawHttps>> clients;
  // All handshakes finish first, so the 100 POSTs race as closely as threads allow.
  for (int i = 0; i < 100; ++i) clients.push_back(Connect(service));
  std::atomic<int> checked = 0, refused = 0;
  std::vector<std::thread> threads;
  for (auto& client : clients) {
    // Captures the raw pointer by value; clients outlives every thread, since all are joined
    // below.
    threads.emplace_back([&, client = client.get()] {
      const auto answer = client->Post("login", "username=owner&password=no");
      if (answer && answer->status == 401) ++checked;
      if (answer && answer->status == 429) ++refused;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(checked, 10);
  // Every request is answered with 401 or 429: none dropped and no other status.
  EXPECT_EQ(checked + refused, 100);
}

// One address that fails locks only itself out; failures from many
// addresses lock the account for the others.
TEST(ServiceLimitsTest, SignInLimitsPerAddressAndPerAccount) {
  service::ServiceOptions options = Unthrottled();
  options.max_failed_logins = 3;
  options.max_failed_logins_per_account = 5;
  ServiceRunner service(options);
  service.AddAccount("owner", "club", "pw");
  // Each attempt opens a fresh connection from `from`; 0 stands for no answer.
  const auto login = [&](const std::string& from, const char* password) {
    const auto answer =
        Connect(service, from)
            ->Post("login", "username=owner&password=" + std::string(password));
    return answer ? answer->status : 0;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(login(kAttacker, "no"), 401);
  EXPECT_EQ(login(kAttacker, "no"), 429);
  EXPECT_EQ(login(kAttacker, "pw"), 429);
  EXPECT_EQ(login(kOther, "pw"), 200);  // The staff elsewhere.
  // Three failures, exactly its own per-address limit, so each is still checked and answered with
  // 401.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(login("127.0.0.4", "no"), 401);
  // Six failures from others than 127.0.0.5: locked there.
  EXPECT_EQ(login("127.0.0.5", "pw"), 429);
  // Also 429, never 401.
  EXPECT_EQ(login("127.0.0.5", "no"), 429);
}

// Unknown names get the answers known ones get.
TEST(ServiceLimitsTest, UnknownNamesAnswerLikeKnownOnes) {
  ServiceRunner service;
  service.AddAccount("owner", "club", "pw");
  const auto call = [&](std::string_view operation, std::string body,
                        std::string_view token = "") {
    return CallAccountApi(service.endpoint(), operation, std::move(body),
                          token);
  };
  const AccountResponse known = call("login", "username=owner&password=wrong");
  const AccountResponse unknown =
      call("login", "username=nobody&password=wrong");
  EXPECT_EQ(known.status, 401);
  EXPECT_EQ(unknown.status, known.status);
  // Fields are compared whole, so no field may tell the two apart.
  EXPECT_EQ(unknown.fields, known.fields);

  // A request for a club that doesn't exist still gets 200, a 64-character boot_token and an
  // 8-character code.
  const AccountResponse request =
      call("device-request", "club=nobody&name=PC&mac=");
  ASSERT_EQ(request.status, 200);
  EXPECT_EQ(request.fields.at("boot_token").size(), 64u);
  EXPECT_EQ(request.fields.at("code").size(), 8u);
  // That boot_token reports pending, as it would for a real club.
  EXPECT_THAT(
      call("device-heartbeat", "relay=", request.fields.at("boot_token"))
          .fields,
      ElementsAre(Pair("state", "pending")));
  const std::string token =
      call("login", "username=owner&password=pw").fields.at("token");
  // The owner's club lists none of it, and approving its code answers 404.
  EXPECT_EQ(call("device-list", "", token).fields.at("count"), "0");
  EXPECT_EQ(
      call("device-approve", "code=" + request.fields.at("code"), token).status,
      404);
}

// Opens the file read-only for each count; returns -1 when the query yields no row, such as for a
// missing table.
std::int64_t CountRows(const std::filesystem::path& database,
                       const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1,
                     &statement, nullptr);
  std::int64_t count = -1;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

// Silent routes, pending devices past their time and expired tokens go;
// approved devices stay.
TEST(ServiceLimitsTest, SweepRemovesStaleRows) {
  service::ServiceOptions options;
  // Zero lifetimes make every silent route, pending device and ordinary token stale at once; the
  // sweep runs every second.
  options.silent_route_lifetime = std::chrono::seconds(0);
  options.pending_device_lifetime = std::chrono::seconds(0);
  options.token_lifetime = std::chrono::seconds(0);
  options.sweep_interval = std::chrono::seconds(1);
  ServiceRunner service(options);
  service.AddAccount("owner", "club", "pw");
  const auto call = [&](std::string_view operation, std::string body,
                        std::string_view token = "") {
    return CallAccountApi(service.endpoint(), operation, std::move(body),
                          token);
  };
  // Creates one route; the two device-requests below add pending devices A and B, and the login
  // adds a token.
  ASSERT_EQ(call("public-register", "name=pc", std::string(64, 'a')).status,
            200);
  ASSERT_EQ(call("device-request", "club=owner&name=A&mac=").status, 200);
  const std::string code =
      call("device-request", "club=owner&name=B&mac=").fields.at("code");
  ASSERT_EQ(call("login", "username=owner&password=pw").status, 200);
  service.store().SaveToken(std::string(64, '0'), 1, 1LL << 40);  // Lasting.
  // B is approved directly in the store, so A is the only pending device left.
  ASSERT_TRUE(service.store().ApproveDevice("club", code, "K00000000001", 0));
  const auto database = service.database();
  const auto until = std::chrono::steady_clock::now() + milliseconds(8000);
  // Waits up to 8 s until only the approved device and the lasting token remain, 2 rows in all.
  while (CountRows(database, "routes") + CountRows(database, "devices") +
                 CountRows(database, "tokens") >
             2 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_EQ(CountRows(database, "routes"), 0);
  EXPECT_EQ(CountRows(database, "devices"), 1);  // The approved one.
  EXPECT_EQ(CountRows(database, "tokens"), 1);   // The lasting one.
  EXPECT_THAT(service.LogText(), HasSubstr("sweep removed"));
}

// Staff reject a pending device; names come back with control characters
// replaced, stored as they were sent.
TEST(ServiceLimitsTest, StaffRejectPendingDevicesAndSeeSafeNames) {
  ServiceRunner service;
  service.AddAccount("owner", "club", "pw");
  const auto call = [&](std::string_view operation, std::string body,
                        std::string_view token = "") {
    return CallAccountApi(service.endpoint(), operation, std::move(body),
                          token);
  };
  const std::string raw_name = "PC\n\x1b[31mX\xC2\x9B\x7F";
  const AccountResponse request = call(
      "device-request", "club=owner&name=" + FormEncode(raw_name) + "&mac=");
  ASSERT_EQ(request.status, 200);
  const std::string token =
      call("login", "username=owner&password=pw").fields.at("token");
  const AccountResponse list = call("device-list", "", token);
  // Each of the four control characters (newline, ESC, the two-byte C2 9B, DEL) comes back as one
  // U+FFFD, bytes EF BF BD, while [31mX stays as it was.
  EXPECT_EQ(list.fields.at("name_0"),
            "PC\xEF\xBF\xBD\xEF\xBF\xBD[31mX\xEF\xBF\xBD\xEF\xBF\xBD");
  // The store keeps the bytes exactly as sent.
  EXPECT_EQ(service.store().ClubDevices("club").at(0).name, raw_name);

  const std::string code = request.fields.at("code");
  // device-revoke on a pending device answers rejected. Afterwards the list is empty, the
  // boot_token is refused, and a second revoke finds nothing (404).
  const AccountResponse reject = call("device-revoke", "code=" + code, token);
  EXPECT_EQ(reject.status, 200);
  EXPECT_THAT(reject.fields, ElementsAre(Pair("status", "rejected")));
  EXPECT_EQ(call("device-list", "", token).fields.at("count"), "0");
  EXPECT_EQ(call("device-heartbeat", "relay=", request.fields.at("boot_token"))
                .status,
            401);
  EXPECT_EQ(call("device-revoke", "code=" + code, token).status, 404);
}

// Whatever a client sends, each answered request is one log line of
// printable fields starting with the peer's address; no body, token or
// password appears.
TEST(ServiceLimitsTest, LogLinesAreEscapedAndCarryThePeer) {
  ServiceRunner service;
  const std::string secret(64, 'd');
  // Inputs: a path that percent-encodes a newline followed by text shaped like a further log line;
  // raw C2 9B bytes plus a literal backslash; a login whose 33-byte body holds a password; a
  // bearer token with a body; and a control byte inside the method.
  const std::string requests[] = {
      "POST /accounts/client/%0A2099-01-01%2000:00:00%2010.9.9.9%20POST%20/"
      "accounts/client/device-approve/%20200%2037B/ HTTP/1.1\r\nHost: x\r\n"
      "Content-Length: 0\r\n\r\n",
      "POST /accounts/client/\xC2\x9B\x31m\\x0A/ HTTP/1.1\r\nHost: x\r\n"
      "Content-Length: 0\r\n\r\n",
      "POST /accounts/client/login/ HTTP/1.1\r\nHost: x\r\n"
      "Content-Length: 33\r\n\r\nusername=a&password=hunter2hunter",
      "POST /accounts/client/public-register/ HTTP/1.1\r\nHost: x\r\n"
      "Authorization: Bearer " +
          secret + "\r\nContent-Length: 7\r\n\r\nname=pc",
      "PO\x01ST /x HTTP/1.1\r\nHost: x\r\n\r\n",
  };
  for (const std::string& request : requests) {
    auto client = Connect(service);
    ASSERT_TRUE(client->Send(request));
    // Every request must draw an answer before the next one starts.
    EXPECT_TRUE(client->Read());
  }
  std::vector<std::string> lines;
  for (const std::string& line : service.LogLines()) {
    // Drops the startup line beginning with listening, leaving one line per request.
    if (line.rfind("listening", 0) != 0) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), std::size(requests));
  for (const std::string& line : lines) {
    EXPECT_THAT(line, StartsWith(std::string(kAttacker) + " "));
    for (const char c : line) {
      // Bytes 0x80 and up fail this check whether char is signed (negative) or unsigned (at least
      // 0x7F).
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    }
    EXPECT_THAT(line, AllOf(Not(HasSubstr("hunter2")), Not(HasSubstr(secret)),
                            Not(HasSubstr("name=pc"))));
  }
  // Expected escapes: C2 and 9B become \xC2\x9B, 1m stays as it is, the backslash itself becomes
  // \x5C, then x0A follows. So a literal \x0A in the input can't pass for an escape.
  EXPECT_THAT(lines, Contains(HasSubstr("\\xC2\\x9B1m\\x5Cx0A")));
  // username=a (10) + & (1) + password= (9) + hunter2hunter (13) = 33, the body size that is
  // logged while the body itself is not.
  EXPECT_THAT(lines, Contains(StartsWith(std::string(kAttacker) +
                                         " POST /accounts/client/login/ 401 "
                                         "33B")));
}

TEST(ServiceLimitsTest, OnlyEcdheAeadSuitesAreAccepted) {
  ServiceRunner ecdsa;
  // Two services, the second with an RSA 2048 key; each case pairs its suite with the service
  // whose key type that suite needs.
  ServiceRunner rsa({}, testing::TestCa::KeyKind::kRsa2048);
  const struct {
    const char* name;
    ServiceRunner& service;
    const char* ciphers;
    int max_version;
    bool accepted;
  } cases[] = {
      {"static RSA with GCM", rsa, "AES128-GCM-SHA256", TLS1_2_VERSION, false},
      {"static RSA with CBC", rsa, "AES256-SHA", TLS1_2_VERSION, false},
      {"ECDHE with CBC (RSA)", rsa, "ECDHE-RSA-AES128-SHA256", TLS1_2_VERSION,
       false},
      {"ECDHE with CBC (ECDSA)", ecdsa, "ECDHE-ECDSA-AES128-SHA",
       TLS1_2_VERSION, false},
      {"TLS 1.1", ecdsa, nullptr, TLS1_1_VERSION, false},
      {"ECDHE-ECDSA with GCM", ecdsa, "ECDHE-ECDSA-AES128-GCM-SHA256",
       TLS1_2_VERSION, true},
      {"ECDHE-RSA with ChaCha20", rsa, "ECDHE-RSA-CHACHA20-POLY1305",
       TLS1_2_VERSION, true},
      {"TLS 1.3", ecdsa, nullptr, 0, true},
  };
  // Each case offers exactly one suite or protocol ceiling. Handshake already lets the client go
  // down to TLS 1.0 at security level 0, so a failure comes from the service's side.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttps client(c.service.port(), kOther);
    EXPECT_EQ(client.Handshake(c.service.ca().root_file().string(), c.ciphers,
                               c.max_version),
              c.accepted);
  }
}

TEST(ServiceLimitsTest, DatabaseFilesAreTheOwnersAlone) {
  // Umask 022 would leave new files at 0644, so 0600 shows the modes are set explicitly.
  const mode_t saved = umask(022);
  {
    ServiceRunner service;
    // A successful register writes to the database before its files are checked.
    ASSERT_EQ(CallAccountApi(service.endpoint(), "public-register", "name=pc",
                             std::string(64, 'a'))
                  .status,
              200);
    const std::string database = service.database().string();
    for (const std::string& path :
         {database, database + "-wal", database + "-shm"}) {
      SCOPED_TRACE(path);
      struct stat info {};
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      // Loosened to 0644, so reopening through SqliteStore must tighten them again.
      chmod(path.c_str(), 0644);  // As an older service left them.
    }
    service::SqliteStore reopened(database);
    for (const std::string& path :
         {database, database + "-wal", database + "-shm"}) {
      SCOPED_TRACE(path);
      struct stat info {};
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
  // Restores the umask for the rest of the test process.
  umask(saved);
}

}  // namespace
}  // namespace solvanexus
