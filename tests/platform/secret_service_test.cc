// Runs only inside tests/platform/with_test_keyring.sh, which provides a
// private D-Bus session with an unlocked gnome-keyring.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/data_protection.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using testing::TempDir;

class SecretServiceTest : public ::testing::Test {
 protected:
  // Skips instead of failing when the helper script's variable is not set.
  void SetUp() override {
    if (!getenv("SX_TEST_KEYRING")) {
      GTEST_SKIP() << "needs the private keyring of with_test_keyring.sh";
    }
  }
  TempDir temp_;
};

TEST_F(SecretServiceTest, CreatesTheKeyOnceAndSealsUnderIt) {
  UserKey first{};
  UserKey again{};
  // With false, Load only looks for a key and finds none. With true, the key is created once, and
  // later loads return the same non-zero bytes.
  EXPECT_FALSE(MakeSecretServiceStore(temp_.path())->Load(first, false));
  ASSERT_TRUE(MakeSecretServiceStore(temp_.path())->Load(first, true));
  ASSERT_TRUE(MakeSecretServiceStore(temp_.path())->Load(again, true));
  EXPECT_EQ(first, again);
  EXPECT_NE(first, UserKey{});

  std::vector<std::unique_ptr<UserKeyStore>> stores;
  stores.push_back(MakeSecretServiceStore(temp_.path()));
  stores.push_back(MakeKeyFileStore(temp_.path()));
  const DataProtector protector(std::move(stores));
  const std::string blob = protector.Protect("secret", "Solvanexus test");
  // Byte 5 of the blob records which store sealed it; here the secret service, the first store in
  // the list. The key-file store is never written to.
  EXPECT_EQ(blob[5], static_cast<char>(UserKeyKind::kSecretService));
  EXPECT_EQ(protector.Unprotect(blob), "secret");
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "user-key-v1.bin"));
}

}  // namespace
}  // namespace solvanexus
