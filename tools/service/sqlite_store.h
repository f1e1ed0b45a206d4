#ifndef SOLVANEXUS_SERVICE_SQLITE_STORE_H_
#define SOLVANEXUS_SERVICE_SQLITE_STORE_H_

#include <sqlite3.h>

#include <filesystem>
#include <mutex>

#include "service/service_store.h"

namespace solvanexus::service {

// The store in one SQLite file in WAL mode for one process: schema version
// 1 (PRAGMA user_version), migrated step by step from an older version; its
// sign-in limiter keeps the failures in memory. One connection behind a
// mutex. The file and its "-wal" and "-shm" companions are readable by the
// owner only (0600, also when an older file was wider).
class SqliteStore : public ServiceStore {
 public:
  // Opens or creates `path`. Throws on a file of a newer schema version
  // ("Database error: unknown schema version N").
  explicit SqliteStore(const std::filesystem::path& path);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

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

 private:
  class Statement;
  Credentials FindCredentials(std::string_view username) override;
  std::optional<std::int64_t> AccountIterations(std::int64_t account) override;
  void ReplacePassword(std::int64_t account, std::string_view salt,
                       std::string_view hash,
                       std::string_view kept_token_hash) override;
  bool InsertAccount(std::string_view username, std::string_view club,
                     std::string_view salt, std::string_view hash,
                     int iterations) override;
  static Device ReadDevice(Statement& row);
  void Execute(const char* sql);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_SQLITE_STORE_H_
