#ifndef SOLVANEXUS_SERVICE_POSTGRES_STORE_H_
#define SOLVANEXUS_SERVICE_POSTGRES_STORE_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "service/service_store.h"

typedef struct pg_conn PGconn;

namespace solvanexus::service {

// The store in one PostgreSQL database shared by any number of service
// instances (libpq). Each instance holds a pool of `connections`
// connections, each with every statement prepared once; values are always
// bound, never spliced into SQL. At start the instance applies the missing
// schema migrations (table schema_migrations) under an advisory lock, so
// instances starting together migrate once. Races between instances:
// approving a code locks the device row (the second approval finds it no
// longer pending), the sign-in limiter reserves attempts under a
// transaction-scoped advisory lock, the sweep runs only in the instance that
// takes its advisory lock. Times of the limiter come from the database's
// clock, so every instance counts the same window.
//
// The URL must not carry a password ("Database error: the password belongs
// in PGPASSFILE, ~/.pgpass or PGPASSWORD, not in --db"); libpq reads it
// from there. A connection that fails is reopened on its next use.
class PostgresStore : public ServiceStore {
 public:
  static constexpr std::size_t kDefaultConnections = 8;

  // Connects, migrates and prepares. Throws on a database of a newer schema
  // version ("Database error: unknown schema version N").
  explicit PostgresStore(const std::string& url,
                         std::size_t connections = kDefaultConnections);
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  std::optional<Account> FindAccount(std::string_view username) override;
  void SaveToken(std::string_view token_hash, std::int64_t account,
                 Seconds expires) override;
  std::optional<Account> AccountForToken(std::string_view token_hash,
                                         Seconds now) override;
  bool DeleteToken(std::string_view token_hash) override;
  bool SaveRoute(std::string_view public_id, std::string_view name,
                 std::string_view relay, Seconds now, bool create) override;
  std::optional<std::string> RouteRelay(std::string_view public_id,
                                        Seconds since) override;
  void AddDevice(std::string_view token_hash, std::string_view club,
                 std::string_view name, std::string_view mac,
                 std::string_view code, Seconds code_expires) override;
  std::optional<Device> DeviceForToken(std::string_view token_hash) override;
  void DeviceSeen(std::int64_t device, std::string_view relay,
                  Seconds now) override;
  std::vector<Device> ClubDevices(std::string_view club) override;
  std::optional<Device> ApproveDevice(std::string_view club,
                                      std::string_view code,
                                      std::string_view permanent_id,
                                      Seconds now) override;
  bool RevokeDevice(std::string_view club,
                    std::string_view permanent_id) override;
  bool RejectDevice(std::string_view club, std::string_view code) override;
  std::optional<std::string> DeviceRelay(std::string_view club,
                                         std::string_view permanent_id,
                                         Seconds since) override;
  std::int64_t DeviceHeartbeats(std::int64_t device) override;
  Swept Sweep(Seconds now, Seconds routes_before,
              Seconds pending_expires_before) override;
  std::unique_ptr<SignInLimiter> MakeSignInLimiter(
      const SignInLimits& limits) override;
  StoreContents Export() override;
  void Import(const StoreContents& contents) override;

  // Schema migrations this instance applied at start (0 when another
  // instance or an earlier start had applied them).
  int migrations_applied() const { return migrations_applied_; }

 private:
  class Connection;
  class Limiter;
  // A pooled connection, given back when it goes.
  class Lease {
   public:
    Lease(PostgresStore& store, Connection* connection)
        : store_(store), connection_(connection) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_; }

   private:
    PostgresStore& store_;
    Connection* connection_;
  };
  Lease Borrow();

  Credentials FindCredentials(std::string_view username) override;
  std::optional<std::int64_t> AccountIterations(std::int64_t account) override;
  void ReplacePassword(std::int64_t account, std::string_view salt,
                       std::string_view hash,
                       std::string_view kept_token_hash) override;
  bool InsertAccount(std::string_view username, std::string_view club,
                     std::string_view salt, std::string_view hash,
                     int iterations) override;
  void Migrate();

  const std::string url_;
  int migrations_applied_ = 0;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<Connection*> idle_;
};

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_POSTGRES_STORE_H_
