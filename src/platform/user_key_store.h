#ifndef SOLVANEXUS_PLATFORM_USER_KEY_STORE_H_
#define SOLVANEXUS_PLATFORM_USER_KEY_STORE_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace solvanexus {

// The 256-bit master key of the current user. Holders wipe it after use.
using UserKey = std::array<std::uint8_t, 32>;

// Where a user key is kept. The value is recorded in every protected blob so
// that a blob is always opened with the key that sealed it.
enum class UserKeyKind : std::uint8_t {
  kSecretService = 1,
  kKeyFile = 2,
};

// Keeps the current user's master key in one place. Implementations are
// thread-safe and safe across processes: the key is created at most once and
// never overwritten.
class UserKeyStore {
 public:
  virtual ~UserKeyStore() = default;

  virtual UserKeyKind kind() const = 0;

  // Writes the key to `key`; when the store has none yet and `create` is set,
  // first stores a fresh random key. Returns false when this kind of store is
  // not offered here (e.g. no Secret Service on the session bus) or holds no
  // key and `create` is false. Throws std::runtime_error when the store fails
  // or holds a damaged key.
  virtual bool Load(UserKey& key, bool create) = 0;
};

// A key file "user-key-v1.bin" (mode 0600) in `folder` (created with mode
// 0700), written once through a temporary file and a hard link.
std::unique_ptr<UserKeyStore> MakeKeyFileStore(std::filesystem::path folder);

// The freedesktop Secret Service of the session bus (default collection).
// First creation is serialised between processes by a lock file in
// `lock_folder` (created with mode 0700).
std::unique_ptr<UserKeyStore> MakeSecretServiceStore(
    std::filesystem::path lock_folder);

// This platform's stores in order of preference: the Secret Service, then a
// key file, both using the configuration folder (`AppConfigFolder`). Empty
// when there is no configuration folder.
std::vector<std::unique_ptr<UserKeyStore>> DefaultUserKeyStores();

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_USER_KEY_STORE_H_
