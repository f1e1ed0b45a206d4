/*
 * Tests the installation identity. MachineFingerprint turns a machine string into 64 lowercase hex
 * characters. PublicIdFromSecret turns a secret into "G" plus 11 uppercase hex digits.
 * InstallationSecretStore loads or creates a 64-hex secret, kept sealed by a DataProtector in a
 * settings file under a name that includes the fingerprint. The tests cover persistence, the
 * handling of bad stored values, concurrent first use, and a damaged file.
 */
#include "service/installation_identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/hex.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using ::testing::MatchesRegex;
using testing::TempDir;

class InstallationIdentityTest : public ::testing::Test {
 protected:
  // The protector uses a key-file store under the test's temporary folder, so reopened stores can
  // unseal what earlier ones wrote.
  DataProtector Protector() {
    std::vector<std::unique_ptr<UserKeyStore>> stores;
    stores.push_back(MakeKeyFileStore(temp_.path() / "keys"));
    return DataProtector(std::move(stores));
  }
  // Each call builds a new object on the same path, so tests observe the file itself rather than
  // anything an object caches.
  SettingsFile Settings() {
    return SettingsFile(temp_.path() / "config" / "settings-v1.txt");
  }

  TempDir temp_;
  const std::string fingerprint_ = MachineFingerprint("machine-1");
  // The settings name the store uses, built as "PublicIdentity/", the fingerprint, and "/Secret".
  const std::string name_ = "PublicIdentity/" + fingerprint_ + "/Secret";
};

TEST_F(InstallationIdentityTest, FingerprintAndPublicId) {
  EXPECT_TRUE(IsLowerHex(fingerprint_, 64));
  EXPECT_NE(MachineFingerprint("machine-2"), fingerprint_);
  // SHA-256 of 64 "a" characters begins ffe054fe7ae0cb6dc65c3af9b61d5209.
  EXPECT_EQ(PublicIdFromSecret(std::string(64, 'a')), "GFFE054FE7AE");
  EXPECT_THAT(PublicIdFromSecret(std::string(64, '0')),
              MatchesRegex("G[0-9A-F]{11}"));
}

TEST_F(InstallationIdentityTest, SecretIsMadeOnceAndKept) {
  const DataProtector protector = Protector();
  std::string first;
  {
    InstallationSecretStore store(Settings(), fingerprint_, protector);
    first = store.Load();
    EXPECT_TRUE(IsLowerHex(first, 64));
    // A second Load on the same store returns the secret it already holds.
    EXPECT_EQ(store.Load(), first);
  }
  InstallationSecretStore reopened(Settings(), fingerprint_, protector);
  EXPECT_EQ(reopened.Load(), first);

  // Removing the value makes a new identity.
  Settings().Remove(name_);
  InstallationSecretStore fresh(Settings(), fingerprint_, protector);
  EXPECT_NE(fresh.Load(), first);
}

TEST_F(InstallationIdentityTest, BadStoredValuesFailAndStay) {
  const DataProtector protector = Protector();
  // The bad values are: text that is not sealed, a sealed secret one character short, and a sealed
  // secret in uppercase hex.
  const std::string bad_values[] = {
      "not a sealed blob",
      protector.Protect(std::string(63, 'a'), "Solvanexus installation"),
      protector.Protect(std::string(64, 'A'), "Solvanexus installation"),
  };
  for (const std::string& value : bad_values) {
    Settings().Remove(name_);
    Settings().AddIfMissing(name_, value);
    InstallationSecretStore store(Settings(), fingerprint_, protector);
    EXPECT_THROW(store.Load(), std::runtime_error);
    // A failed Load leaves the stored value untouched instead of replacing it with a fresh secret.
    EXPECT_EQ(Settings().Get(name_), value);
  }
}

TEST_F(InstallationIdentityTest, ConcurrentFirstUseAgreesOnOneSecret) {
  const DataProtector protector = Protector();
  std::vector<std::string> secrets(8);
  std::vector<std::thread> threads;
  for (std::string& secret : secrets) {
    threads.emplace_back([&] {
      // A store per thread, as separate processes would have.
      InstallationSecretStore store(Settings(), fingerprint_, protector);
      secret = store.Load();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // All eight threads must end up with the secret the first creator stored.
  for (const std::string& secret : secrets) EXPECT_EQ(secret, secrets[0]);
}

TEST_F(InstallationIdentityTest, DamagedSettingsFileFails) {
  std::filesystem::create_directories(Settings().path().parent_path());
  // A line this file cannot read makes Get throw, and Load passes that failure on instead of
  // creating a new secret.
  testing::WriteFileBytes(Settings().path(), "Name=zz\n");
  EXPECT_THROW(Settings().Get("Name"), std::runtime_error);
  InstallationSecretStore store(Settings(), fingerprint_, Protector());
  EXPECT_THROW(store.Load(), std::runtime_error);
}

}  // namespace
}  // namespace solvanexus
