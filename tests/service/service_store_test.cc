// The store's contract, run against SQLite and PostgreSQL from one table of
// cases, and several service instances sharing one PostgreSQL database. The
// PostgreSQL cases need the server tests/service/with-postgres starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "service/postgres_store.h"
#include "service/postgres_test_db.h"
#include "service/raw_https.h"
#include "service/service_test_util.h"
#include "service/sqlite_store.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using service::ServiceStore;
using service::SignInLimiter;
using ::testing::ElementsAre;
using testing::RawHttps;
using testing::ServiceRunner;

// Skip message for the PostgreSQL rows when no database server is available.
constexpr char kPostgresMissing[] =
    "PostgreSQL cases run under tests/service/with-postgres";

// One back end: opens a new empty store, and another handle on the same
// data (a second instance; the same object where one process owns the
// data).
struct Backend {
  // Also the parameter's printed name, through PrintTo and through the instantiation's name
  // generator.
  const char* name;
  bool shared;  // Several instances may open it.
};
// Lets gtest print the parameter by its name in failure messages.
void PrintTo(const Backend& backend, std::ostream* out) {
  *out << backend.name;
}

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  // For the shared back end each test gets a fresh PostgreSQL database; without one, the test is
  // skipped before any store is opened.
  void SetUp() override {
    if (GetParam().shared) {
      url_ = testing::FreshPostgresDatabase();
      if (!url_) GTEST_SKIP() << kPostgresMissing;
    }
    store_ = Open();
  }
  // url_ picks the back end: PostgreSQL when it is set, otherwise a SQLite file in the test's
  // temporary folder.
  std::unique_ptr<ServiceStore> Open() {
    if (url_) return std::make_unique<service::PostgresStore>(*url_);
    return std::make_unique<service::SqliteStore>(folder_.path() / "s.db");
  }
  // A second instance on the same data where the back end allows one.
  ServiceStore& Other() {
    // For SQLite every call returns the one store, so the same assertions run against a single
    // instance.
    if (!GetParam().shared) return *store_;
    // The second PostgreSQL handle opens lazily, on its first use.
    if (!other_) other_ = Open();
    return *other_;
  }

  testing::TempDir folder_;
  std::optional<std::string> url_;
  std::unique_ptr<ServiceStore> store_;
  std::unique_ptr<ServiceStore> other_;
};

TEST_P(StoreTest, AccountsAndTokens) {
  ServiceStore& store = *store_;
  store.AddAccount("owner", "club", "pw", 1000);
  store.AddAccount("staff", "club", "pw2", 1000);
  try {
    // The taken name is refused even through the second instance, with the message Account exists.
    Other().AddAccount("owner", "other", "x", 1000);
    ADD_FAILURE() << "a taken name was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Account exists");
  }
  EXPECT_THROW(store.AddAccount("", "club", "x", 1000), std::runtime_error);
  const auto owner = Other().CheckPassword("owner", "pw");
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->club, "club");
  EXPECT_FALSE(store.CheckPassword("owner", "pw2"));
  EXPECT_FALSE(store.CheckPassword("nobody", "pw"));
  EXPECT_EQ(store.FindAccount("staff")->username, "staff");
  EXPECT_FALSE(store.FindAccount("nobody"));

  store.SaveToken("aa", owner->id, 100);
  // The token saved with 100 is found at 99 but not at 100, so a lookup at its expiry time already
  // fails.
  EXPECT_EQ(Other().AccountForToken("aa", 99)->username, "owner");
  EXPECT_FALSE(store.AccountForToken("aa", 100));  // Expired.
  EXPECT_TRUE(Other().DeleteToken("aa"));          // Revoked everywhere.
  EXPECT_FALSE(store.AccountForToken("aa", 0));
  EXPECT_FALSE(store.DeleteToken("aa"));

  // A new password ends the account's other sign-ins.
  store.SaveToken("kept", owner->id, 100);
  store.SaveToken("other", owner->id, 100);
  // ChangePassword keeps only the token it is given and deletes every other token of the account.
  Other().ChangePassword(owner->id, "new", "kept");
  EXPECT_TRUE(store.CheckPassword("owner", "new"));
  EXPECT_FALSE(store.CheckPassword("owner", "pw"));
  EXPECT_TRUE(store.AccountForToken("kept", 0));
  EXPECT_FALSE(store.AccountForToken("other", 0));
}

TEST_P(StoreTest, RoutesAndDevices) {
  ServiceStore& store = *store_;
  // The last argument allows creating a route; without it a missing route is not saved, while an
  // existing one is updated.
  EXPECT_FALSE(store.SaveRoute("G1", "pc", "r1", 10, false));
  EXPECT_TRUE(store.SaveRoute("G1", "pc", "r1", 10, true));
  EXPECT_TRUE(Other().SaveRoute("G1", "pc", "r2", 20, false));
  // The second instance's update replaces the relay; a resolve time one past the saved time finds
  // nothing.
  EXPECT_EQ(store.RouteRelay("G1", 20), "r2");
  EXPECT_FALSE(store.RouteRelay("G1", 21));

  // Devices start pending; the last argument bounds when their code can still be approved.
  store.AddDevice("t1", "club", "pc 1", "00:11", "123456", 100);
  store.AddDevice("t2", "club", "pc 2", "00:22", "654321", 100);
  const auto pending = Other().DeviceForToken("t1");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->state, "pending");
  // Approval at 100 is too late, like the token lookup at its expiry, and another club cannot
  // approve the code.
  EXPECT_FALSE(store.ApproveDevice("club", "123456", "K1", 100));  // Late.
  EXPECT_FALSE(store.ApproveDevice("other", "123456", "K1", 50));
  const auto approved = Other().ApproveDevice("club", "123456", "K1", 50);
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->permanent_id, "K1");
  EXPECT_FALSE(store.ApproveDevice("club", "123456", "K2", 50));  // Once.
  // Heartbeats seen through both instances are counted together.
  store.DeviceSeen(approved->id, "r9", 60);
  Other().DeviceSeen(approved->id, "r9", 61);
  EXPECT_EQ(store.DeviceHeartbeats(approved->id), 2);
  // The relay resolves at 61, the last time seen, but not at 62.
  EXPECT_EQ(Other().DeviceRelay("club", "K1", 61), "r9");
  EXPECT_FALSE(store.DeviceRelay("club", "K1", 62));
  std::vector<std::string> names;
  // The list holds both devices in the order they were added, each with its state.
  for (const auto& device : store.ClubDevices("club")) {
    names.push_back(device.name + "/" + device.state);
  }
  EXPECT_THAT(names, ElementsAre("pc 1/approved", "pc 2/pending"));
  // Reject removes a pending code once, and revoke removes an approved device once, which leaves
  // the club with no devices.
  EXPECT_TRUE(Other().RejectDevice("club", "654321"));
  EXPECT_FALSE(store.RejectDevice("club", "654321"));
  EXPECT_TRUE(store.RevokeDevice("club", "K1"));
  EXPECT_FALSE(Other().RevokeDevice("club", "K1"));
  EXPECT_TRUE(store.ClubDevices("club").empty());
}

TEST_P(StoreTest, SweepRemovesWhatIsOld) {
  ServiceStore& store = *store_;
  store.AddAccount("owner", "club", "pw", 1000);
  const auto owner = store.FindAccount("owner");
  store.SaveToken("old", owner->id, 50);
  store.SaveToken("new", owner->id, 500);
  store.SaveRoute("G1", "pc", "r", 10, true);
  store.SaveRoute("G2", "pc", "r", 300, true);
  store.AddDevice("t1", "club", "pc", "m", "111111", 40);
  store.AddDevice("t2", "club", "pc", "m", "222222", 400);
  // The routes, devices and tokens each have one row older and one newer than any of the three
  // cutoffs, so exactly one of each is swept.
  const auto swept = Other().Sweep(100, 200, 100);
  EXPECT_EQ(swept.routes, 1);
  EXPECT_EQ(swept.devices, 1);
  EXPECT_EQ(swept.tokens, 1);
  EXPECT_TRUE(store.AccountForToken("new", 100));
  EXPECT_TRUE(store.DeviceForToken("t2"));
}

// Each instance's limiter sees the failures of the others.
TEST_P(StoreTest, SignInLimitsAreShared) {
  // Three reservations per address and four per account from other addresses, within a ten-minute
  // window.
  const service::SignInLimits limits{3, 4, std::chrono::seconds(600)};
  const auto here = store_->MakeSignInLimiter(limits);
  const auto other =
      GetParam().shared ? Other().MakeSignInLimiter(limits) : nullptr;
  // With SQLite both names refer to one limiter, which still checks the counting.
  SignInLimiter* there = other ? other.get() : here.get();
  ASSERT_TRUE(here->Reserve("a", "owner"));
  ASSERT_TRUE(there->Reserve("a", "owner"));
  // A reservation returns a handle that Succeeded later releases.
  const auto good = here->Reserve("a", "owner");
  ASSERT_TRUE(good);
  EXPECT_FALSE(there->Reserve("a", "owner"));  // Three from "a".
  there->Succeeded(*good);                     // Gives one back.
  EXPECT_TRUE(here->Reserve("a", "owner"));
  // Per account, counting other addresses only.
  EXPECT_TRUE(there->Reserve("b", "owner"));  // Three from others.
  EXPECT_FALSE(here->Reserve("c", "owner"));  // Four from others.
  EXPECT_TRUE(here->Reserve("c", "staff"));
  here->Prune();  // Nothing is old yet.
  EXPECT_FALSE(there->Reserve("a", "owner"));
}

// Many approvals of one code at once, split across instances: one wins.
TEST_P(StoreTest, ConcurrentApprovalsOfOneCode) {
  store_->AddDevice("t1", "club", "pc", "m", "123456", 1000);
  Other();  // Opened before the race.
  std::atomic<int> approved = 0;
  std::vector<std::thread> threads;
  // Sixteen threads alternate between the two handles, each trying a different permanent ID for
  // the same code.
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      ServiceStore& store = i % 2 == 0 ? *store_ : Other();
      if (store.ApproveDevice("club", "123456", "K" + std::to_string(i), 5)) {
        ++approved;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Exactly one approval wins, and the club keeps one device rather than one per ID.
  EXPECT_EQ(approved, 1);
  EXPECT_EQ(store_->ClubDevices("club").size(), 1u);
}

// A copy keeps every row and id, and refuses a target with data.
TEST_P(StoreTest, ExportImportKeepsEverything) {
  // The source is always SQLite, so this copies SQLite into each back end.
  service::SqliteStore source(folder_.path() / "source.db");
  source.AddAccount("owner", "club", "pw", 1000);
  source.AddAccount("staff", "club", "pw2", 1000);
  // The token belongs to account 2, the second one added, and expires far in the future.
  source.SaveToken("tok", 2, 1LL << 40);
  source.SaveRoute("G1", "pc", "r", 10, true);
  source.AddDevice("t1", "club", "pc 1", "m1", "111111", 1LL << 40);
  source.AddDevice("t2", "club", "pc 2", "m2", "222222", 1LL << 40);
  // Approval at time 0 comes before the code's expiry.
  source.ApproveDevice("club", "111111", "K1", 0);
  source.DeviceSeen(1, "relay", 77);
  store_->Import(source.Export());
  EXPECT_EQ(store_->CheckPassword("staff", "pw2")->id, 2);
  EXPECT_EQ(store_->AccountForToken("tok", 0)->username, "staff");
  EXPECT_EQ(store_->RouteRelay("G1", 0), "r");
  EXPECT_EQ(store_->DeviceForToken("t1")->permanent_id, "K1");
  EXPECT_EQ(store_->DeviceHeartbeats(1), 1);
  EXPECT_EQ(store_->DeviceRelay("club", "K1", 77), "relay");
  // A copied pending code can still be approved.
  EXPECT_TRUE(store_->ApproveDevice("club", "222222", "K2", 0));
  // New rows continue after the copied ids.
  store_->AddAccount("third", "club", "pw3", 1000);
  EXPECT_EQ(store_->FindAccount("third")->id, 3);
  try {
    // A second import into the now non-empty store is refused.
    store_->Import(source.Export());
    ADD_FAILURE() << "imported twice";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Target database is not empty");
  }
}

// Each back end row is named by its name field in the test list.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest,
                         ::testing::Values(Backend{"SQLite", false},
                                           Backend{"PostgreSQL", true}),
                         [](const auto& info) { return info.param.name; });

// Gives no URL when no PostgreSQL server is set up, and callers turn that into a skip.
std::optional<std::string> PostgresOrSkip() {
  return testing::FreshPostgresDatabase();
}

// Instances starting together on an empty database migrate it once.
TEST(PostgresStoreTest, InstancesStartingTogetherMigrateOnce) {
  const auto url = PostgresOrSkip();
  if (!url) GTEST_SKIP() << kPostgresMissing;
  std::vector<std::unique_ptr<service::PostgresStore>> stores(4);
  std::vector<std::thread> threads;
  for (auto& store : stores) {
    // Each thread assigns only its own element of the vector, so no slot is written twice.
    threads.emplace_back(
        [&] { store = std::make_unique<service::PostgresStore>(*url, 2); });
  }
  for (std::thread& thread : threads) thread.join();
  int applied = 0;
  // Across all four stores the migration is applied once in total.
  for (const auto& store : stores) applied += store->migrations_applied();
  EXPECT_EQ(applied, 1);
  // A write through the first store is visible through the last.
  stores[0]->AddAccount("owner", "club", "pw", 1000);
  EXPECT_TRUE(stores[3]->FindAccount("owner"));
}

TEST(PostgresStoreTest, RefusesPasswordInUrlAndNewerSchema) {
  const auto url = PostgresOrSkip();
  if (!url) GTEST_SKIP() << kPostgresMissing;
  try {
    // A password in the URL is refused with an error naming the places it belongs instead.
    service::PostgresStore store(*url + "&password=secret");
    ADD_FAILURE() << "a password on the command line was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Database error: the password belongs in PGPASSFILE, "
                 "~/.pgpass or PGPASSWORD, not in --db");
  }
  { service::PostgresStore store(*url, 1); }
  // After a normal open, a schema version row of 99 makes the next open refuse the database.
  testing::RunSql(*url, "INSERT INTO schema_migrations (version) VALUES (99)");
  try {
    service::PostgresStore store(*url, 1);
    ADD_FAILURE() << "a newer schema was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Database error: unknown schema version 99");
  }
}

// The program's copy of a club's SQLite file into PostgreSQL loses no
// account or device, and refuses to copy over data.
TEST(PostgresStoreTest, MigrateCommandCopiesAClub) {
  const auto url = PostgresOrSkip();
  if (!url) GTEST_SKIP() << kPostgresMissing;
  testing::TempDir folder;
  const auto file = folder.path() / "club.db";
  {
    // The block scope closes the SQLite file before the migrate program reads it.
    service::SqliteStore club(file);
    club.AddAccount("owner", "club", "pw", 1000);
    club.AddAccount("staff", "club", "pw2", 1000);
    // Fifty approved devices, each with its own token, code and permanent ID.
    for (int i = 0; i < 50; ++i) {
      const std::string n = std::to_string(i);
      club.AddDevice("t" + n, "club", "pc " + n, "m", "c" + n, 1LL << 40);
      ASSERT_TRUE(club.ApproveDevice("club", "c" + n, "K" + n, 0));
    }
  }
  // Runs the service program's migrate command through the shell with stderr merged into the
  // output; the URL is single-quoted for the shell.
  const std::string command = std::string(SX_SERVICE_PROGRAM) +
                              " migrate --from sqlite:" + file.string() +
                              " --to '" + *url + "' 2>&1";
  // Returns pclose's status together with everything the command printed.
  const auto run = [&] {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    return std::pair(pclose(pipe), output);
  };
  const auto [status, output] = run();
  EXPECT_EQ(status, 0) << output;
  // No tokens or routes were ever added, so their counts are 0.
  EXPECT_EQ(output, "Copied 2 accounts, 0 tokens, 0 routes and 50 devices.\n");
  service::PostgresStore copy(*url, 1);
  EXPECT_EQ(copy.CheckPassword("staff", "pw2")->club, "club");
  ASSERT_EQ(copy.ClubDevices("club").size(), 50u);
  EXPECT_EQ(copy.DeviceForToken("t49")->permanent_id, "K49");
  // A second run onto the filled database exits nonzero and prints only the refusal.
  const auto [again, refusal] = run();
  EXPECT_NE(again, 0);
  EXPECT_EQ(refusal, "solvanexus-service: Target database is not empty\n");
}

// Service options on the given database, with per-address limits raised to 1000 so that the test's
// many connections are not throttled by address.
service::ServiceOptions OnDatabase(const std::string& url) {
  service::ServiceOptions options;
  options.database = url;
  options.address_limits.per_second = 1000;
  options.address_limits.burst = 1000;
  return options;
}

// Opens a raw TLS 1.2 connection verified against the runner's CA; a failed handshake is recorded
// as a test failure, but the client is still returned.
std::unique_ptr<RawHttps> Connect(ServiceRunner& service) {
  auto client = std::make_unique<RawHttps>(service.port(), "127.0.0.2");
  EXPECT_TRUE(client->Handshake(service.ca().root_file().string(), nullptr,
                                TLS1_2_VERSION));
  return client;
}

// Returns the undecoded text after key= up to the next & or the end, or empty when the key is
// absent; for id_0=K1&state_0=approved and id_0 the value starts at 5 and is 7-0-4-1=2 long, which
// gives K1.
std::string Field(const testing::RawAnswer& answer, const std::string& key) {
  const auto found = answer.body.find(key + "=");
  if (found == std::string::npos) return {};
  const auto end = answer.body.find('&', found);
  return answer.body.substr(found + key.size() + 1,
                            end == std::string::npos
                                ? std::string::npos
                                : end - found - key.size() - 1);
}

// Two services on one database: a device enrolled through one is approved
// through the other and resolved through the first; wrong passwords sent to
// both at once are checked at most the limit's number of times.
TEST(PostgresStoreTest, TwoInstancesShareCodesAndSignInLimits) {
  const auto url = PostgresOrSkip();
  if (!url) GTEST_SKIP() << kPostgresMissing;
  ServiceRunner first(OnDatabase(*url));
  ServiceRunner second(OnDatabase(*url));
  first.AddAccount("owner", "club", "pw");

  // The request goes to the first instance while the login and approval go to the second, so the
  // code must be shared through the database.
  const auto request = Connect(first)->Post(
      "device-request", "club=owner&name=pc&mac=00:11:22:33:44:55");
  ASSERT_TRUE(request);
  ASSERT_EQ(request->status, 200) << request->body;
  const std::string device_token = Field(*request, "boot_token");
  const std::string code = Field(*request, "code");
  const auto login =
      Connect(second)->Post("login", "username=owner&password=pw");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  const std::string token = Field(*login, "token");
  const auto approve =
      Connect(second)->Post("device-approve", "code=" + code, token);
  ASSERT_TRUE(approve);
  EXPECT_EQ(approve->status, 200) << approve->body;
  const auto beat = Connect(first)->Post("device-heartbeat",
                                         "relay=0123456789AB", device_token);
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->status, 200) << beat->body;
  const auto devices = Connect(first)->Post("device-list", "", token);
  ASSERT_TRUE(devices);
  // The listing from the first instance shows the approval made on the second.
  EXPECT_NE(devices->body.find("state_0=approved"), std::string::npos)
      << devices->body;
  // Resolve on the second instance uses the permanent ID read from the first instance's listing.
  const auto resolve = Connect(second)->Post(
      "device-resolve", "id=" + Field(*devices, "id_0"), token);
  ASSERT_TRUE(resolve);
  EXPECT_EQ(resolve->status, 200) << resolve->body;

  std::vector<std::unique_ptr<RawHttps>> clients;
  // Sixty connections, split evenly over both instances, are opened before any thread starts, so
  // the handshakes are not part of the race.
  for (int i = 0; i < 60; ++i) {
    clients.push_back(Connect(i % 2 == 0 ? first : second));
  }
  std::atomic<int> checked = 0, refused = 0;
  std::vector<std::thread> threads;
  for (auto& client : clients) {
    // Each thread sends one wrong password for the same account.
    threads.emplace_back([&, client = client.get()] {
      const auto answer = client->Post("login", "username=owner&password=no");
      if (answer && answer->status == 401) ++checked;
      if (answer && answer->status == 429) ++refused;
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Wrong passwords actually checked, which answer 401, stay at ten or fewer across both
  // instances, and every other attempt is refused with 429.
  EXPECT_LE(checked, 10);
  EXPECT_EQ(checked + refused, 60);
}

}  // namespace
}  // namespace solvanexus
