/*
 * Tests DataProtector, which seals and opens blobs under a user key taken from an ordered list of
 * UserKeyStore sources, along with the key-file and Secret Service stores behind it. Protect uses
 * the first store that offers a key and records that store's kind in byte 5 of the blob; Unprotect
 * opens a blob only with a store of the recorded kind. The key-file store keeps a 32-byte key as a
 * 0600 file in a 0700 folder, creates it only when allowed, and refuses files or folders that
 * others could have touched. Tests that set environment variables steer which folders and which
 * session bus the stores see.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "platform/app_folders.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using testing::ModeOf;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr char kDescription[] = "Solvanexus test data";

// A store with a fixed key, or one that is not offered here.
class FixedKeyStore : public UserKeyStore {
 public:
  FixedKeyStore(UserKeyKind kind, bool offered)
      : kind_(kind), offered_(offered) {}
  UserKeyKind kind() const override { return kind_; }
  // Fills the key with 0x5A whether or not it is offered; the unnamed create flag is ignored.
  bool Load(UserKey& key, bool) override {
    key.fill(0x5A);
    return offered_;
  }

 private:
  UserKeyKind kind_;
  bool offered_;
};

// A protector whose only source is the key-file store in folder.
DataProtector KeyFileProtector(const std::filesystem::path& folder) {
  std::vector<std::unique_ptr<UserKeyStore>> stores;
  stores.push_back(MakeKeyFileStore(folder));
  return DataProtector(std::move(stores));
}

class DataProtectionTest : public ::testing::Test {
 protected:
  TempDir temp_;
  // Matches the default store's location under XDG_CONFIG_HOME when that is set to temp/config,
  // which DefaultStoresPreferTheSecretService relies on.
  std::filesystem::path keys_ = temp_.path() / "config" / "Solvanexus";
  std::filesystem::path key_file_ = keys_ / "user-key-v1.bin";
};

TEST_F(DataProtectionTest, RoundTripsWithDescriptionUnderAPrivateKeyFile) {
  const DataProtector protector = KeyFileProtector(keys_);
  // The explicit length 16 keeps the embedded NUL.
  const std::string secret("alice 3 \0 secret", 16);
  const std::string blob = protector.Protect(secret, kDescription);
  // Every blob starts with these six bytes; byte 5 also holds the key kind.
  EXPECT_EQ(blob.substr(0, 6), std::string("SXDP\x01\x02", 6));
  EXPECT_EQ(blob.find("alice"), std::string::npos);
  EXPECT_NE(protector.Protect(secret, kDescription), blob);  // Fresh nonce.

  std::string description;
  EXPECT_EQ(protector.Unprotect(blob, &description), secret);
  EXPECT_EQ(description, kDescription);
  // Empty data with an empty description round-trips too.
  EXPECT_EQ(protector.Unprotect(protector.Protect("", "")), "");

  EXPECT_EQ(ModeOf(keys_), 0700u);
  EXPECT_EQ(ModeOf(key_file_), 0600u);
  EXPECT_EQ(ReadFileBytes(key_file_).size(), 32u);
  // Another protector over the same folder uses the same key.
  EXPECT_EQ(KeyFileProtector(keys_).Unprotect(blob), secret);
}

TEST_F(DataProtectionTest, AnyChangedByteOrForeignKeyIsRejected) {
  const DataProtector protector = KeyFileProtector(keys_);
  const std::string blob = protector.Protect("payload", kDescription);
  // Flipping the low bit of each byte in turn, header included, must make opening fail.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    std::string changed = blob;
    changed[i] ^= 0x01;
    EXPECT_THROW(protector.Unprotect(changed), std::runtime_error) << i;
  }
  // Prefixes of these lengths, the empty one included, must also fail.
  for (std::size_t size : {0, 7, 8, 30, 57}) {
    EXPECT_THROW(protector.Unprotect(blob.substr(0, size)), std::runtime_error);
  }
  // A protector over another folder makes its own key there, so the blob does not open.
  EXPECT_THROW(KeyFileProtector(temp_.path() / "other").Unprotect(blob),
               std::runtime_error);
}

// Unprotect never creates a missing key: the failed open leaves no key file.
TEST_F(DataProtectionTest, OpeningNeverCreatesOrReplacesTheKey) {
  const std::string foreign =
      KeyFileProtector(temp_.path() / "other").Protect("x", kDescription);
  EXPECT_THROW(KeyFileProtector(keys_).Unprotect(foreign), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(key_file_));

  // A key that is there already is used as it is, and a damaged one is an
  // error, never replaced.
  std::filesystem::create_directories(keys_);
  const std::string key(32, '\x11');
  WriteFileBytes(key_file_, key);
  chmod(key_file_.c_str(), 0600);
  // Protect may create a key but uses a valid existing one unchanged.
  KeyFileProtector(keys_).Protect("x", kDescription);
  EXPECT_EQ(ReadFileBytes(key_file_), key);
  // A 31-byte key counts as damaged: Protect throws and leaves the file as it was.
  WriteFileBytes(key_file_, key.substr(1));
  EXPECT_THROW(KeyFileProtector(keys_).Protect("x", kDescription),
               std::runtime_error);
  EXPECT_EQ(ReadFileBytes(key_file_), key.substr(1));
}

// A key file someone else could have written or read is never used, with
// or without creation allowed; planting a file or folder with another owner
// needs root, so those cases run only there.
TEST_F(DataProtectionTest, PlantedOrExposedKeyFileIsRefused) {
  // Any uid other than the caller's; used only as a chown target.
  constexpr uid_t kOther = 4321;
  struct Case {
    const char* what;
    mode_t file_mode;
    bool foreign_file;
    bool foreign_folder;
    const char* error;
  };
  const Case cases[] = {
      {"own private file", 0600, false, false, nullptr},
      {"readable by others", 0644, false, false, "User key file is damaged"},
      {"group writable", 0620, false, false, "User key file is damaged"},
      {"another owner", 0600, true, false, "User key file is damaged"},
      {"folder of another owner", 0600, false, true,
       "User key folder is not the user's own folder"},
  };
  const std::string planted(32, '\x42');
  for (const Case& c : cases) {
    // chown to another owner needs root, so those cases are skipped unless the effective uid is 0.
    if ((c.foreign_file || c.foreign_folder) && geteuid() != 0) continue;
    // Each case runs with creation forbidden and allowed, showing that permission to create never
    // overrides a refusal.
    for (const bool create : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (create ? ", create" : ""));
      std::filesystem::remove_all(keys_);
      std::filesystem::create_directories(keys_);
      WriteFileBytes(key_file_, planted);
      ASSERT_EQ(chmod(key_file_.c_str(), c.file_mode), 0);
      if (c.foreign_file) {
        ASSERT_EQ(chown(key_file_.c_str(), kOther, kOther), 0);
      }
      if (c.foreign_folder) {
        ASSERT_EQ(chown(keys_.c_str(), kOther, kOther), 0);
      }
      UserKey key{};
      if (c.error == nullptr) {
        EXPECT_TRUE(MakeKeyFileStore(keys_)->Load(key, create));
        EXPECT_EQ(std::string(key.begin(), key.end()), planted);
        continue;
      }
      EXPECT_EQ(
          testing::ErrorOf([&] { MakeKeyFileStore(keys_)->Load(key, create); }),
          c.error);
      // A refused load leaves the caller's key as it was passed in.
      EXPECT_TRUE(key == UserKey{});
      EXPECT_EQ(ReadFileBytes(key_file_), planted);  // Left as found.
    }
  }
}

// Eight threads each build their own protector and seal at once over an empty folder; one later
// protector opens every blob, so the racing first uses must settle on a single key.
TEST_F(DataProtectionTest, ConcurrentFirstUsesAgreeOnOneKey) {
  std::vector<std::string> blobs(8);
  std::vector<std::thread> threads;
  for (std::string& blob : blobs) {
    threads.emplace_back(
        [&] { blob = KeyFileProtector(keys_).Protect("same", kDescription); });
  }
  for (std::thread& thread : threads) thread.join();
  const DataProtector protector = KeyFileProtector(keys_);
  for (const std::string& blob : blobs) {
    EXPECT_EQ(protector.Unprotect(blob), "same");
  }
}

// The service store declines, so Protect falls back to the key file and records kKeyFile.
TEST_F(DataProtectionTest, FallsBackToTheNextStoreAndOpensByRecordedKind) {
  std::vector<std::unique_ptr<UserKeyStore>> stores;
  stores.push_back(
      std::make_unique<FixedKeyStore>(UserKeyKind::kSecretService, false));
  stores.push_back(MakeKeyFileStore(keys_));
  const DataProtector protector(std::move(stores));
  const std::string blob = protector.Protect("data", kDescription);
  EXPECT_EQ(blob[5], static_cast<char>(UserKeyKind::kKeyFile));
  EXPECT_EQ(protector.Unprotect(blob), "data");

  std::vector<std::unique_ptr<UserKeyStore>> service_only;
  service_only.push_back(
      std::make_unique<FixedKeyStore>(UserKeyKind::kSecretService, true));
  const DataProtector service(std::move(service_only));
  const std::string sealed = service.Protect("data", kDescription);
  // A service-only protector records kSecretService; protector's own service store declines, so it
  // cannot open that blob.
  EXPECT_EQ(sealed[5], static_cast<char>(UserKeyKind::kSecretService));
  // A key-file protector cannot open a blob sealed under the service key.
  EXPECT_THROW(protector.Unprotect(sealed), std::runtime_error);
  // With no stores at all, Protect throws.
  EXPECT_THROW(DataProtector({}).Protect("data", kDescription),
               std::runtime_error);
}

TEST_F(DataProtectionTest, SecretServiceIsNotOfferedWithoutASessionBus) {
  // An empty bus address and a fresh runtime folder leave no session bus to reach, so the store
  // declines even when creation is allowed.
  setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
  setenv("XDG_RUNTIME_DIR", temp_.path().c_str(), 1);
  UserKey key{};
  EXPECT_FALSE(MakeSecretServiceStore(keys_)->Load(key, true));
}

// The Secret Service comes first; without it a new blob falls back to the
// key file in the configuration folder.
TEST_F(DataProtectionTest, DefaultStoresPreferTheSecretService) {
  setenv("XDG_CONFIG_HOME", (temp_.path() / "config").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
  setenv("XDG_RUNTIME_DIR", temp_.path().c_str(), 1);
  // The service store comes first; the key file follows in temp/config under the program's folder
  // name.
  std::vector<std::unique_ptr<UserKeyStore>> stores = DefaultUserKeyStores();
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0]->kind(), UserKeyKind::kSecretService);
  EXPECT_EQ(stores[1]->kind(), UserKeyKind::kKeyFile);
  const std::string blob =
      DataProtector(std::move(stores)).Protect("x", kDescription);
  EXPECT_EQ(blob[5], static_cast<char>(UserKeyKind::kKeyFile));
  EXPECT_EQ(ReadFileBytes(key_file_).size(), 32u);

  // With neither XDG_CONFIG_HOME nor HOME there is no configuration folder, and no stores are
  // returned.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_TRUE(DefaultUserKeyStores().empty());
}

// A set XDG_CONFIG_HOME wins; an empty one counts as unset and HOME/.config is used; with neither
// there is no folder.
TEST(AppConfigFolderTest, ChoosesFirstSetVariable) {
  struct Case {
    const char* config;
    const char* home;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"/c", "/h", "/c/Solvanexus"},
      {"", "/h", "/h/.config/Solvanexus"},
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // The lookup is passed in place of getenv, so the test never reads or changes the real
    // environment.
    auto getenv = [&](const char* name) -> const char* {
      return std::string_view(name) == "XDG_CONFIG_HOME" ? c.config
             : std::string_view(name) == "HOME"          ? c.home
                                                         : nullptr;
    };
    EXPECT_EQ(AppConfigFolder(getenv), c.expected);
  }
}

}  // namespace
}  // namespace solvanexus
