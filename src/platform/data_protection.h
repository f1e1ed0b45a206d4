#ifndef SOLVANEXUS_PLATFORM_DATA_PROTECTION_H_
#define SOLVANEXUS_PLATFORM_DATA_PROTECTION_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_key_store.h"

namespace solvanexus {

// Seals data so that only the current user can open it (the role DPAPI's
// CryptProtectData plays on Windows): AES-256-GCM under the user's master
// key, a fresh random 96-bit nonce per blob, the description stored in the
// clear and authenticated as associated data.
//
// Blob layout: "SXDP", version 1, key kind (1 byte), description length
// (2 bytes, big-endian), description, nonce (12), ciphertext, tag (16).
//
// Thread-safe; every call fetches the key from its store and wipes it after.
class DataProtector {
 public:
  // `stores` in order of preference; new blobs use the first one available.
  explicit DataProtector(std::vector<std::unique_ptr<UserKeyStore>> stores);

  // Throws std::runtime_error when no store is available or sealing fails.
  std::string Protect(std::string_view bytes,
                      std::string_view description) const;

  // The plaintext of `blob`; its description goes to `description` when
  // given. Throws std::runtime_error when the blob is malformed, of another
  // version, its key store is unavailable, or it does not authenticate.
  std::string Unprotect(std::string_view blob,
                        std::string* description = nullptr) const;

 private:
  std::vector<std::unique_ptr<UserKeyStore>> stores_;
};

// The current user's protector over `DefaultUserKeyStores()`, made on first
// use and kept for the process.
const DataProtector& UserDataProtector();

// Shorthands for `UserDataProtector()`.
std::string Protect(std::string_view bytes, std::string_view description);
std::string Unprotect(std::string_view blob);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_DATA_PROTECTION_H_
