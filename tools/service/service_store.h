#ifndef SOLVANEXUS_SERVICE_SERVICE_STORE_H_
#define SOLVANEXUS_SERVICE_SERVICE_STORE_H_

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The service's database: one SQLite file in WAL mode, schema version 1
// (PRAGMA user_version). Tokens and secrets are never stored: account and
// device tokens only as their SHA-256, passwords as PBKDF2-HMAC-SHA256 with
// a random 16-byte salt. Thread-safe (one connection behind a mutex).
// The file and its "-wal" and "-shm" companions are readable by the owner
// only (0600, also when an older file was wider). Every database failure
// throws std::runtime_error "Database error: " + SQLite's message.
class ServiceStore {
 public:
  // Opens or creates `path`. Throws on a file of another schema version.
  explicit ServiceStore(const std::filesystem::path& path);
  ~ServiceStore();
  ServiceStore(const ServiceStore&) = delete;
  ServiceStore& operator=(const ServiceStore&) = delete;

  // Throws std::runtime_error "Account exists" for a taken user name and
  // "Empty user name or club" when one is empty (devices of unknown clubs are
  // filed under the empty club).
  void AddAccount(std::string_view username, std::string_view club,
                  std::string_view password, int iterations);
  // The account when `password` matches. An unknown `username` costs the
  // same hashing as the newest account, so timing does not tell it apart.
  std::optional<Account> CheckPassword(std::string_view username,
                                       std::string_view password);
  std::optional<Account> FindAccount(std::string_view username);

  void SaveToken(std::string_view token_hash, std::int64_t account,
                 Seconds expires);
  std::optional<Account> AccountForToken(std::string_view token_hash,
                                         Seconds now);
  // False when no such token existed.
  bool DeleteToken(std::string_view token_hash);
  // Hashes `password` anew (fresh salt, the account's iteration count) and
  // removes the account's tokens other than `kept_token_hash`.
  void ChangePassword(std::int64_t account, std::string_view password,
                      std::string_view kept_token_hash);

  // Records a heartbeat of a public route; `create` allows a new route.
  // False when the route is unknown and `create` is false.
  bool SaveRoute(std::string_view public_id, std::string_view name,
                 std::string_view relay, Seconds now, bool create);
  // The relay of a route heard from at or after `since`, when it has one.
  std::optional<std::string> RouteRelay(std::string_view public_id,
                                        Seconds since);

  void AddDevice(std::string_view token_hash, std::string_view club,
                 std::string_view name, std::string_view mac,
                 std::string_view code, Seconds code_expires);
  std::optional<Device> DeviceForToken(std::string_view token_hash);
  void DeviceSeen(std::int64_t device, std::string_view relay, Seconds now);
  std::vector<Device> ClubDevices(std::string_view club);
  // Approves the club's pending device with `code` (unexpired at `now`)
  // under `permanent_id`; the device when one matched.
  std::optional<Device> ApproveDevice(std::string_view club,
                                      std::string_view code,
                                      std::string_view permanent_id,
                                      Seconds now);
  bool RevokeDevice(std::string_view club, std::string_view permanent_id);
  // Removes the club's pending device with `code`; false when none.
  bool RejectDevice(std::string_view club, std::string_view code);
  // The relay of the club's approved device heard from at or after `since`.
  std::optional<std::string> DeviceRelay(std::string_view club,
                                         std::string_view permanent_id,
                                         Seconds since);
  // Number of heartbeats recorded for a device (for checks and logs).
  std::int64_t DeviceHeartbeats(std::int64_t device);

  // Removes routes last heard before `routes_before`, pending devices whose
  // code expires before `pending_expires_before` and tokens expired at
  // `now`.
  struct Swept {
    std::int64_t routes = 0;
    std::int64_t devices = 0;
    std::int64_t tokens = 0;
  };
  Swept Sweep(Seconds now, Seconds routes_before,
              Seconds pending_expires_before);

 private:
  class Statement;
  static Device ReadDevice(Statement& row);
  void Execute(const char* sql);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_SERVICE_STORE_H_
