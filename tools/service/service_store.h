#ifndef SOLVANEXUS_SERVICE_SERVICE_STORE_H_
#define SOLVANEXUS_SERVICE_SERVICE_STORE_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/sign_in_limiter.h"

namespace solvanexus::service {

// Times are whole seconds of the system clock (they outlive a restart).
using Seconds = std::int64_t;

struct Account {
  std::int64_t id = 0;
  std::string username;
  std::string club;
};

struct Device {
  std::int64_t id = 0;
  std::string club;
  std::string name;
  std::string mac;
  std::string code;
  std::string state;         // "pending", "approved" or "revoked".
  std::string permanent_id;  // "K" + 11 hex digits once approved.
  std::string relay;
  Seconds code_expires = 0;
  Seconds last_seen = 0;
};

// Every stored row, for copying a database from one back end to another.
struct StoreContents {
  struct AccountRow {
    std::int64_t id = 0;
    std::string username, club, salt, hash;
    std::int64_t iterations = 0;
  };
  struct TokenRow {
    std::string hash;
    std::int64_t account = 0;
    Seconds expires = 0;
  };
  struct RouteRow {
    std::string public_id, name, relay;
    Seconds last_seen = 0;
  };
  struct DeviceRow {
    Device device;
    std::string token_hash;
    std::int64_t heartbeats = 0;
  };
  std::vector<AccountRow> accounts;
  std::vector<TokenRow> tokens;
  std::vector<RouteRow> routes;
  std::vector<DeviceRow> devices;
};

// What the service keeps: accounts, tokens, routes, devices and their
// enrolment codes, and the sign-in limiter's failures. Tokens and secrets
// are never stored: account and device tokens only as their SHA-256,
// passwords as PBKDF2-HMAC-SHA256 with a random 16-byte salt. Thread-safe.
// Every database failure throws std::runtime_error "Database error: " + the
// engine's message. SqliteStore keeps one file for one process;
// PostgresStore one database for any number of instances.
class ServiceStore {
 public:
  virtual ~ServiceStore() = default;

  // Throws std::runtime_error "Account exists" for a taken user name and
  // "Empty user name or club" when one is empty (devices of unknown clubs are
  // filed under the empty club).
  void AddAccount(std::string_view username, std::string_view club,
                  std::string_view password, int iterations);
  // The account when `password` matches. An unknown `username` costs the
  // same hashing as the newest account, so timing does not tell it apart.
  std::optional<Account> CheckPassword(std::string_view username,
                                       std::string_view password);
  virtual std::optional<Account> FindAccount(std::string_view username) = 0;

  virtual void SaveToken(std::string_view token_hash, std::int64_t account,
                         Seconds expires) = 0;
  virtual std::optional<Account> AccountForToken(std::string_view token_hash,
                                                 Seconds now) = 0;
  // False when no such token existed.
  virtual bool DeleteToken(std::string_view token_hash) = 0;
  // Hashes `password` anew (fresh salt, the account's iteration count) and
  // removes the account's tokens other than `kept_token_hash`.
  void ChangePassword(std::int64_t account, std::string_view password,
                      std::string_view kept_token_hash);

  // Records a heartbeat of a public route; `create` allows a new route.
  // False when the route is unknown and `create` is false.
  virtual bool SaveRoute(std::string_view public_id, std::string_view name,
                         std::string_view relay, Seconds now, bool create) = 0;
  // The relay of a route heard from at or after `since`, when it has one.
  virtual std::optional<std::string> RouteRelay(std::string_view public_id,
                                                Seconds since) = 0;

  virtual void AddDevice(std::string_view token_hash, std::string_view club,
                         std::string_view name, std::string_view mac,
                         std::string_view code, Seconds code_expires) = 0;
  virtual std::optional<Device> DeviceForToken(std::string_view token_hash) = 0;
  virtual void DeviceSeen(std::int64_t device, std::string_view relay,
                          Seconds now) = 0;
  virtual std::vector<Device> ClubDevices(std::string_view club) = 0;
  // Approves the club's pending device with `code` (unexpired at `now`)
  // under `permanent_id`; the device when one matched. Of two concurrent
  // approvals of one code at most one returns the device.
  virtual std::optional<Device> ApproveDevice(std::string_view club,
                                              std::string_view code,
                                              std::string_view permanent_id,
                                              Seconds now) = 0;
  virtual bool RevokeDevice(std::string_view club,
                            std::string_view permanent_id) = 0;
  // Removes the club's pending device with `code`; false when none.
  virtual bool RejectDevice(std::string_view club, std::string_view code) = 0;
  // The relay of the club's approved device heard from at or after `since`.
  virtual std::optional<std::string> DeviceRelay(std::string_view club,
                                                 std::string_view permanent_id,
                                                 Seconds since) = 0;
  // Number of heartbeats recorded for a device (for checks and logs).
  virtual std::int64_t DeviceHeartbeats(std::int64_t device) = 0;

  // Removes routes last heard before `routes_before`, pending devices whose
  // code expires before `pending_expires_before` and tokens expired at
  // `now`. Instances sharing a database sweep one at a time; one that finds
  // another sweeping removes nothing.
  struct Swept {
    std::int64_t routes = 0;
    std::int64_t devices = 0;
    std::int64_t tokens = 0;
  };
  virtual Swept Sweep(Seconds now, Seconds routes_before,
                      Seconds pending_expires_before) = 0;

  // The sign-in limiter whose failures live where this store's instances
  // share them.
  virtual std::unique_ptr<SignInLimiter> MakeSignInLimiter(
      const SignInLimits& limits) = 0;

  // Every row as stored (for copying a database to another back end).
  virtual StoreContents Export() = 0;
  // Adds `contents` to an empty store, keeping every id. Throws
  // std::runtime_error "Target database is not empty" otherwise.
  virtual void Import(const StoreContents& contents) = 0;

 protected:
  // The stored password of `username`, or only the newest account's
  // iterations (0 without any account) when there is no such name.
  struct Credentials {
    std::optional<Account> account;
    std::string salt;
    std::string hash;
    std::int64_t iterations = 0;
  };
  virtual Credentials FindCredentials(std::string_view username) = 0;
  // The account's hashing work; nothing for an unknown account.
  virtual std::optional<std::int64_t> AccountIterations(
      std::int64_t account) = 0;
  // Stores the new salt and hash; removes the account's other tokens.
  virtual void ReplacePassword(std::int64_t account, std::string_view salt,
                               std::string_view hash,
                               std::string_view kept_token_hash) = 0;
  // False when the name is taken.
  virtual bool InsertAccount(std::string_view username, std::string_view club,
                             std::string_view salt, std::string_view hash,
                             int iterations) = 0;
};

// Opens the store `database` names: "postgresql://..." or "postgres://..."
// (a libpq URL without a password: that comes from PGPASSFILE, ~/.pgpass or
// PGPASSWORD) or else a SQLite file path.
std::unique_ptr<ServiceStore> OpenServiceStore(const std::string& database);
// True for a PostgreSQL URL.
bool IsPostgresUrl(std::string_view database);

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_SERVICE_STORE_H_
