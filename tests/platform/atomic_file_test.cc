/*
 * Tests ReplaceFileAtomically, which writes the new bytes to a sibling with a .tmp suffix and then
 * puts it in the target's place. The result holds bytes with embedded NULs, has mode 0600, and
 * leaves no sibling behind. A failure keeps the old file, and a hard link already planted at the
 * sibling path is neither written through nor left behind.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(ReplaceFileAtomicallyTest, ReplacesContentAndLeavesNoSibling) {
  TempDir temp;
  const auto target = temp.path() / "store.bin";
  WriteFileBytes(target, "old content that is longer");
  // The explicit length 9 keeps the embedded NUL, which a plain C string would stop at.
  ReplaceFileAtomically(target, std::string("new\0bytes", 9));
  EXPECT_EQ(ReadFileBytes(target), std::string("new\0bytes", 9));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "store.bin.tmp"));
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ReplaceFileAtomicallyTest, FailureKeepsTheOldFile) {
  TempDir temp;
  const auto target = temp.path() / "store.bin";
  WriteFileBytes(target, "old");
  // A folder in the way of the sibling makes the write fail.
  std::filesystem::create_directory(temp.path() / "store.bin.tmp");
  EXPECT_THROW(ReplaceFileAtomically(target, "new"), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(target), "old");
  // A missing parent folder also throws; it is not created.
  EXPECT_THROW(ReplaceFileAtomically(temp.path() / "missing" / "f", "new"),
               std::runtime_error);
}

TEST(ReplaceFileAtomicallyTest, PlantedSiblingLinkIsLeftUntouched) {
  TempDir temp;
  const auto target = temp.path() / "store.bin";
  const auto other = temp.path() / "other.bin";
  WriteFileBytes(target, "old");
  WriteFileBytes(other, "someone else's");
  ASSERT_EQ(chmod(other.c_str(), 0644), 0);
  // The hard link makes the sibling path share other.bin's data, so writing through that path
  // would change other.bin.
  std::filesystem::create_hard_link(other, temp.path() / "store.bin.tmp");

  ReplaceFileAtomically(target, "new");
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(ReadFileBytes(other), "someone else's");
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A link count of 1 shows the target is a new file, not the planted one.
  EXPECT_EQ(info.st_nlink, 1u);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "store.bin.tmp"));
}

}  // namespace
}  // namespace solvanexus
