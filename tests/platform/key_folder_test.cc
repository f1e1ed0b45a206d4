#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/user_key_store.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using testing::ModeOf;
using ::testing::StrEq;
using testing::TempDir;
using ::testing::ThrowsMessage;

// The key file's folder is the user's alone before a key is written there.
class KeyFolderTest : public ::testing::Test {
 protected:
  bool CreateKey(const std::filesystem::path& folder) {
    UserKey key{};
    return MakeKeyFileStore(folder)->Load(key, true);
  }

  TempDir temp_;
};

TEST_F(KeyFolderTest, NewOrOpenFolderEndsPrivate) {
  const auto created = temp_.path() / "config" / "Solvanexus";
  EXPECT_TRUE(CreateKey(created));
  EXPECT_EQ(ModeOf(created), 0700u);

  for (mode_t mode : {0755, 0770, 0707}) {
    const auto open = temp_.path() / ("open" + std::to_string(mode));
    std::filesystem::create_directory(open);
    ASSERT_EQ(chmod(open.c_str(), mode), 0);
    EXPECT_TRUE(CreateKey(open));
    EXPECT_EQ(ModeOf(open), 0700u) << mode;
  }
}

TEST_F(KeyFolderTest, RefusesALinkOrSomeoneElsesFolder) {
  const auto real = temp_.path() / "real";
  std::filesystem::create_directory(real);
  ASSERT_EQ(chmod(real.c_str(), 0755), 0);
  const auto link = temp_.path() / "link";
  std::filesystem::create_directory_symlink(real, link);
  // A folder of another user: made and handed over when running as root,
  // else the root folder (nothing is written there either way).
  std::filesystem::path foreign = "/";
  if (geteuid() == 0) {
    foreign = temp_.path() / "foreign";
    std::filesystem::create_directory(foreign);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  for (const auto& folder : {link, foreign}) {
    SCOPED_TRACE(folder);
    EXPECT_THAT([&] { CreateKey(folder); },
                ThrowsMessage<std::runtime_error>(
                    StrEq("User key folder is not the user's own folder")));
    EXPECT_FALSE(std::filesystem::exists(folder / "user-key-v1.bin"));
  }
  EXPECT_EQ(ModeOf(real), 0755u);  // Not tightened through the link.
}

}  // namespace
}  // namespace solvanexus
