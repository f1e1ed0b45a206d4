#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/hex.h"
#include "base/random.h"
#include "platform/linux/key_folder.h"
#include "platform/user_key_store.h"

namespace solvanexus {
namespace {

constexpr char kPurpose[] = "master-key-v1";

const SecretSchema* KeySchema() {
  static const SecretSchema schema = {
      "org.solvanexus.UserKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// True when a session bus can be reached without starting one: GLib would
// otherwise try to autolaunch a bus.
bool SessionBusConfigured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address && *address) {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  return runtime && *runtime &&
         stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
         S_ISSOCK(info.st_mode);
}

class SecretServiceStore : public UserKeyStore {
 public:
  explicit SecretServiceStore(std::filesystem::path lock_folder)
      : lock_folder_(std::move(lock_folder)) {}

  UserKeyKind kind() const override { return UserKeyKind::kSecretService; }

  bool Load(UserKey& key, bool create) override {
    if (!SessionBusConfigured()) return false;
    bool offered = false;
    if (Lookup(key, offered)) return true;
    if (!offered || !create) return false;
    PrepareKeyFolder(lock_folder_);
    KeyFolderLock lock(lock_folder_);
    if (Lookup(key, offered)) return true;
    if (!offered) return false;
    Store();
    if (!Lookup(key, offered)) {
      throw std::runtime_error("Cannot store the user key");
    }
    return true;
  }

 private:
  // Reads the key when the service holds one. `offered` tells whether the
  // service answered at all.
  static bool Lookup(UserKey& key, bool& offered) {
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(KeySchema(), nullptr, &error,
                                              "purpose", kPurpose, nullptr);
    offered = error == nullptr;
    if (error) g_error_free(error);
    if (!text) return false;
    const bool valid = ParseLowerHex(text, key);
    secret_password_free(text);  // Wipes the text before freeing it.
    if (!valid) {
      OPENSSL_cleanse(key.data(), key.size());
      throw std::runtime_error("User key in the Secret Service is damaged");
    }
    return true;
  }

  // Called under the folder lock after a lookup found no key, so the store
  // (which replaces an item with equal attributes) never replaces a key.
  static void Store() {
    UserKey fresh;
    if (RAND_bytes(fresh.data(), fresh.size()) != 1) {
      throw std::runtime_error("Cannot store the user key");
    }
    std::string text = ToLowerHex(fresh);
    Wipe(fresh);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        KeySchema(), SECRET_COLLECTION_DEFAULT, "Solvanexus user key",
        text.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
    Wipe(text);
    if (error) g_error_free(error);
    if (!stored) throw std::runtime_error("Cannot store the user key");
  }

  const std::filesystem::path lock_folder_;
};

}  // namespace

std::unique_ptr<UserKeyStore> MakeSecretServiceStore(
    std::filesystem::path lock_folder) {
  return std::make_unique<SecretServiceStore>(std::move(lock_folder));
}

}  // namespace solvanexus
