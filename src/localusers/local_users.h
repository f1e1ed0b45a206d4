#ifndef SOLVANEXUS_LOCALUSERS_LOCAL_USERS_H_
#define SOLVANEXUS_LOCALUSERS_LOCAL_USERS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_protection.h"

namespace solvanexus {

// The one error of every store operation (file-system errors of creating the
// folder or reading the file size excepted).
inline constexpr char kLocalUsersError[] =
    "Local access settings are invalid or unavailable";

inline constexpr std::size_t kMaxLocalUsers = 32;
inline constexpr std::size_t kMaxLocalUserName = 32;
inline constexpr std::size_t kMaxLocalPasswordBytes = 512;
inline constexpr int kLocalKeyIterations = 600'000;
inline constexpr char kLocalUsersDescription[] = "Solvanexus local users";

using LocalSalt = std::array<std::uint8_t, 16>;
using LocalKey = std::array<std::uint8_t, 32>;

// One local account a LAN Viewer may log in as. The password is kept only as
// a PBKDF2-HMAC-SHA256 key.
struct LocalUser {
  std::string name;  // 1 to 32 of "abcdefghijklmnopqrstuvwxyz0123456789._-".
  std::int32_t rights = 0;  // A valid rights value (session/rights.h).
  LocalSalt salt{};
  LocalKey key{};

  bool operator==(const LocalUser&) const = default;
};

// Derives `key` from the UTF-8 `password` and `salt`.
using LocalKeyDerivation = void (*)(std::string_view password,
                                    const LocalSalt& salt, LocalKey& key);

// PBKDF2-HMAC-SHA256 with kLocalKeyIterations iterations.
void DeriveLocalUserKey(std::string_view password, const LocalSalt& salt,
                        LocalKey& key);

bool IsValidLocalUserName(std::string_view name);

// A new user with a random salt. The password must be valid UTF-8 of at
// most 512 bytes and 10 to 128 UTF-16 code units.
LocalUser MakeLocalUser(std::string_view name, std::string_view password,
                        int rights);

// The rights of `name` when `password` is right, else 0. Runs `derive`
// exactly once for any name of at most 32 characters and password of at most
// 512 bytes, so the time taken does not tell whether the name exists.
// `derive` is replaceable only so tests can count the derivations.
int VerifyLocalUser(const std::vector<LocalUser>& users, std::string_view name,
                    std::string_view password,
                    LocalKeyDerivation derive = DeriveLocalUserKey);

// The text form: "SVXLOCAL1\n", then "name rights salthex keyhex\n" per user.
std::vector<LocalUser> ParseLocalUsers(std::string_view text);
std::string SerializeLocalUsers(const std::vector<LocalUser>& users);

// "local-users-v1.bin" in the program's data folder (`AppDataFolder`).
std::filesystem::path LocalUsersPath();

// The stored users; empty when the file does not exist. A damaged file is
// reported and left as it is.
std::vector<LocalUser> LoadLocalUsers(
    const DataProtector& protector = UserDataProtector());

// Replaces the file atomically with `users`, protected for the current user.
void SaveLocalUsers(const std::vector<LocalUser>& users,
                    const DataProtector& protector = UserDataProtector());

}  // namespace solvanexus

#endif  // SOLVANEXUS_LOCALUSERS_LOCAL_USERS_H_
