/*
 * Tests the path checks for file transfer against a real folder tree. CheckTransferPath,
 * ListFolder and OpenTransferSource run on a fixture tree that holds a folder, a file, a link to
 * each and a named pipe. Each error is compared by its exact message text. The POSIX table shows
 * that every component is checked, not only the last, while the Windows table checks paths as text
 * with no disk. DefaultExchangeFolder is driven through an injected getenv, and IsPlainFileName
 * guards single names.
 */
#include "exchange/path_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "support/errors.h"
#include "support/temp_dir.h"
#include "support/test_folders.h"

namespace solvanexus {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ErrorOf;

// A tree with a folder, a file, a link to each and a pipe.
class PathPolicyTest : public ::testing::Test {
 protected:
  // Builds root/dir/sub, the 5-byte root/dir/file, a folder link root/dirlink, a file link
  // root/dir/filelink and the pipe root/dir/pipe.
  PathPolicyTest() : root_((testing::TestFolder() / "t").string()) {
    fs::create_directories(root_ + "/dir/sub");
    testing::WriteFileBytes(root_ + "/dir/file", "12345");
    fs::create_directory_symlink(root_ + "/dir", root_ + "/dirlink");
    fs::create_symlink(root_ + "/dir/file", root_ + "/dir/filelink");
    mkfifo((root_ + "/dir/pipe").c_str(), 0600);
  }

  std::string root_;
};

// Repeated and trailing slashes and "." are folded away, but ".." is refused even where it
// resolves to an existing file. A missing parent, or a file used as a folder, reads as not found.
// A link anywhere on the way is refused. An empty or relative path, or one byte more than "/" plus
// kMaxTransferPathBytes letters, asks for a local drive path. An embedded NUL or a lone 0xFF byte
// is an invalid path.
TEST_F(PathPolicyTest, ChecksEveryComponent) {
  using enum PathMode;
  struct Case {
    std::string path;
    PathMode mode;
    std::string result;  // The normalised path, or the error.
  };
  const std::string& r = root_;
  for (const Case& c : std::vector<Case>{
           {"/", kMustExist, "/"},
           {r + "/dir/file", kMustExist, r + "/dir/file"},
           {r + "//dir/./sub/", kMustExist, r + "/dir/sub"},
           {r + "/dir/new.txt", kMayBeMissing, r + "/dir/new.txt"},
           {r + "/dir/new.txt", kMustExist, "Path not found"},
           {r + "/missing/new.txt", kMayBeMissing, "Path not found"},
           {r + "/dir/file/x", kMayBeMissing, "Path not found"},
           {r + "/dirlink/file", kMustExist,
            "Links are not allowed for file transfer"},
           {r + "/dir/filelink", kMayBeMissing,
            "Links are not allowed for file transfer"},
           {r + "/dir/pipe", kMustExist, "Device names are not allowed"},
           {r + "/dir/../dir/file", kMustExist, "Invalid path component"},
           {"relative/file", kMayBeMissing, "Use a local drive path"},
           {"", kMayBeMissing, "Use a local drive path"},
           {"/" + std::string(kMaxTransferPathBytes, 'a'), kMayBeMissing,
            "Use a local drive path"},
           {std::string("/a\0b", 4), kMayBeMissing, "Invalid file path"},
           {"/\xff", kMayBeMissing, "Invalid file path"},
       }) {
    // Names the path in any failure, since several cases share a message.
    SCOPED_TRACE(c.path);
    std::string result;
    // Both outcomes become one string, so a single comparison covers success and error.
    try {
      result = CheckTransferPath(c.path, c.mode);
    } catch (const std::runtime_error& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.result);
  }
  // 4,095 bytes is checked normally (and found missing).
  EXPECT_EQ(ErrorOf([] {
              // "/" plus 4094 letters is 4,095 bytes in all, so the length check passes and the
              // existence check reports the path as missing.
              CheckTransferPath("/" + std::string(4094, 'a'),
                                PathMode::kMustExist);
            }),
            "Path not found");
}

// Expected order is the folder first, then files by byte value, so "A" sorts before "a" and "a"
// before "ab". Each file holds its own name, so sizes are 1 or 2 bytes. Both links and the pipe
// are left out.
TEST_F(PathPolicyTest, ListsSortedWithoutLinksOrPipes) {
  const std::string folder = root_ + "/list";
  fs::create_directories(folder + "/z");
  for (const char* name : {"b", "A", "a", "ab"}) {
    testing::WriteFileBytes(folder + "/" + name, name);
  }
  fs::create_symlink(folder + "/a", folder + "/link");
  fs::create_directory_symlink(folder + "/z", folder + "/dirlink");
  mkfifo((folder + "/pipe").c_str(), 0600);
  EXPECT_THAT(
      ListFolder(folder),
      ElementsAre(FolderEntry{"z", true, 0}, FolderEntry{"A", false, 1},
                  FolderEntry{"a", false, 1}, FolderEntry{"ab", false, 2},
                  FolderEntry{"b", false, 1}));
  // A folder reached through a link is refused as a link before the folder itself is read.
  EXPECT_EQ(ErrorOf([&] { ListFolder(root_ + "/dir/file"); }), "Not a folder");
  EXPECT_EQ(ErrorOf([&] { ListFolder(root_ + "/dirlink"); }),
            "Links are not allowed for file transfer");
}

// 501 empty files are made, and the listing stops at kMaxFolderEntries instead of failing.
TEST_F(PathPolicyTest, ListingKeepsFiveHundredEntries) {
  const std::string folder = root_ + "/many";
  fs::create_directories(folder);
  for (int i = 0; i < 501; ++i) {
    testing::WriteFileBytes(folder + "/" + std::to_string(i), "");
  }
  EXPECT_EQ(ListFolder(folder).size(), kMaxFolderEntries);
}

// The name is the last path component and the size is the file's 5 bytes. A limit of 4 is one byte
// short, so the size error is raised.
TEST_F(PathPolicyTest, OpensOnlyRegularFilesForSending) {
  TransferSource source =
      OpenTransferSource(root_ + "/dir/file", kMaxTransferPathBytes);
  EXPECT_EQ(source.name, "file");
  EXPECT_EQ(source.size, 5u);
  EXPECT_EQ(ErrorOf([&] { OpenTransferSource(root_ + "/dir", 10); }),
            "Select a file; folders can be opened");
  EXPECT_EQ(ErrorOf([&] { OpenTransferSource(root_ + "/dir/file", 4); }),
            "File exceeds 2 GB or is unavailable");
}

// HOME and XDG_CONFIG_HOME point into the test folder, so the real user's folders are never read.
TEST(DefaultExchangeFolderTest, PrefersTheXdgDownloadFolder) {
  const fs::path home = testing::TestFolder() / "home";
  const fs::path config = testing::TestFolder() / "config";
  std::map<std::string, std::string> env{{"HOME", home.string()},
                                         {"XDG_CONFIG_HOME", config.string()}};
  // Returns pointers into env's strings, which stay valid while the map lives.
  const GetEnv getenv = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  // With no HOME at all, the root is the answer.
  EXPECT_EQ(DefaultExchangeFolder([](const char*) { return nullptr; }), "/");
  fs::create_directories(home);
  // HOME exists but has no Downloads folder, so HOME itself is used.
  EXPECT_EQ(DefaultExchangeFolder(getenv), home.string());
  // A link named Downloads does not count.
  fs::create_directories(home / "elsewhere");
  fs::create_directory_symlink(home / "elsewhere", home / "Downloads");
  EXPECT_EQ(DefaultExchangeFolder(getenv), home.string());
  fs::remove(home / "Downloads");
  fs::create_directories(home / "Downloads");
  // A real Downloads folder wins over HOME.
  EXPECT_EQ(DefaultExchangeFolder(getenv), (home / "Downloads").string());
  fs::create_directories(config);
  fs::create_directories(home / "Загрузки");
  testing::WriteFileBytes(config / "user-dirs.dirs",
                          "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                          "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n");
  // Once user-dirs.dirs names the download folder, with $HOME expanded, it wins over Downloads.
  // The comment line and the desktop entry are skipped.
  EXPECT_EQ(DefaultExchangeFolder(getenv), (home / "Загрузки").string());
}

// Windows rules are applied to text only. 239 code units pass and 240 fail. Either case of drive
// letter is kept, forward slashes become backslashes, and "." and ".." are resolved as text. UNC
// paths, drive-relative paths and non-letter drives are refused, as are a colon after the drive,
// "*" and "|". Device names match with or without an extension, in any case and after ".." is
// resolved, while COM10 and CONSOLE are ordinary names. A component ending in a dot or space, or a
// trailing backslash, is invalid.
TEST(WindowsPathRulesTest, LexicalTable) {
  struct Case {
    std::u16string path;
    std::u16string result;  // The normalised path, or the error.
  };
  const std::u16string long_path = u"C:\\" + std::u16string(236, u'a');
  for (const Case& c : std::vector<Case>{
           {u"C:\\", u"C:\\"},
           {u"D:/Data/report.txt", u"D:\\Data\\report.txt"},
           {u"c:\\a\\.\\b\\..\\c", u"c:\\a\\c"},
           {long_path, long_path},  // 239 code units.
           {long_path + u"a", u"Use a local drive path"},
           {u"\\\\server\\file", u"Use a local drive path"},
           {u"C:file", u"Use a local drive path"},
           {u"1:\\x", u"Use a local drive path"},
           {u"C:\\test:stream", u"Invalid file path"},
           {u"C:\\a*b", u"Invalid file path"},
           {u"C:\\a|b", u"Invalid file path"},
           {u"C:\\NUL", u"Device names are not allowed"},
           {u"C:\\CON.txt", u"Device names are not allowed"},
           {u"C:\\missing\\..\\NUL", u"Device names are not allowed"},
           {u"C:\\com0", u"Device names are not allowed"},
           {u"C:\\LPT9.log", u"Device names are not allowed"},
           {u"C:\\COM10", u"C:\\COM10"},
           {u"C:\\CONSOLE", u"C:\\CONSOLE"},
           {u"C:\\folder.", u"Invalid path component"},
           {u"C:\\folder \\x", u"Invalid path component"},
           {u"C:\\dir\\", u"Invalid path component"},
       }) {
    std::u16string result;
    try {
      result = CheckWindowsTransferPath(c.path);
    } catch (const std::runtime_error& e) {
      // The messages are ASCII, so widening each byte to a code unit gives the same text.
      const std::string message = e.what();
      result.assign(message.begin(), message.end());
    }
    // EXPECT_TRUE on a comparison avoids printing a u16string; the path is narrowed byte by byte
    // for the failure message.
    EXPECT_TRUE(result == c.result)
        << std::string(c.path.begin(), c.path.end());
  }
}

// A plain name has no separator of either kind and no colon, and is not empty, "." or "..". A
// leading dot and non-ASCII letters are fine.
TEST(PlainFileNameTest, RefusesSeparatorsAndDots) {
  for (const char* name : {"a", "a.b", ".hidden", "Отчёт.txt"}) {
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  }
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "c:d"}) {
    EXPECT_FALSE(IsPlainFileName(name)) << name;
  }
}

}  // namespace
}  // namespace solvanexus
