/*
 * Tests log formatting and LogFile. It covers the unpadded time prefix, a file name with a padded
 * date and process id, and the order in which environment variables pick the log folder. It also
 * checks that LogFile creates owner-only folders and files, stops at the size cap, silently drops
 * lines when no file can be opened, and keeps concurrent lines whole. LogFile takes two callables,
 * one for the folder and one for the local time, so each test fixes both.
 */
#include "app/log.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// std::tm counts years from 1900 and months from 0. All other fields stay zero.
std::tm At(int year, int month, int day, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

TEST(LogFormatTest, LineHasUnpaddedTimeAndNewline) {
  // Hours, minutes and seconds are printed without leading zeros. Non-ASCII text passes through
  // unchanged.
  EXPECT_EQ(FormatLogLine(At(2026, 1, 2, 9, 5, 3), "Сеанс"), "9:5:3 Сеанс\n");
  // An empty message still gets the separating space and the newline.
  EXPECT_EQ(FormatLogLine(At(2026, 1, 2, 23, 59, 0), ""), "23:59:0 \n");
}

TEST(LogFormatTest, FileNameCarriesPaddedDateAndPid) {
  // Month and day are padded to two digits, and the process id follows the date.
  EXPECT_EQ(LogFileName(At(2026, 3, 7, 0, 0, 0), 4242),
            "native-20260307-4242.log");
}

TEST(LogDirectoryTest, ChoosesFirstSetVariable) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> expected;
  };
  // The first non-empty variable wins: LOCALAPPDATA, then XDG_DATA_HOME, then HOME with
  // .local/share. An empty value counts as unset, and with none set there is no log folder.
  const Case cases[] = {
      {{{"LOCALAPPDATA", "/a"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}},
       "/a/Solvanexus/Logs"},
      {{{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}},
       "/x/Solvanexus/Logs"},
      {{{"HOME", "/h"}}, "/h/.local/share/Solvanexus/Logs"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Replaces the environment lookup, returning null for any name missing from the case.
    auto getenv = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(LogDirectory(getenv), c.expected);
  }
}

class LogFileTest : public ::testing::Test {
 protected:
  LogFile MakeLog(std::optional<std::filesystem::path> dir) {
    // The fixed clock makes every line start with "9:5:3 " and gives the file name a known prefix.
    return LogFile([dir] { return dir; },
                   [] { return At(2026, 12, 16, 9, 5, 3); });
  }
  TempDir temp_;
};

TEST_F(LogFileTest, CreatesFolderAndAppendsLines) {
  const auto dir = temp_.path() / "Solvanexus" / "Logs";
  LogFile log = MakeLog(dir);
  log.Append("first");
  log.Append("second");
  EXPECT_EQ(log.path().parent_path(), dir);
  // The first 16 characters are the prefix and the date, and the process id follows.
  EXPECT_EQ(log.path().filename().string().substr(0, 16), "native-20261216-");
  EXPECT_EQ(ReadFileBytes(log.path()), "9:5:3 first\n9:5:3 second\n");
}

TEST_F(LogFileTest, FolderAndFileAreTheOwnersAlone) {
  using std::filesystem::perms;
  const auto dir = temp_.path() / "Solvanexus" / "Logs";
  LogFile log = MakeLog(dir);
  log.Append("first");
  // Masking with perms::all ignores special bits, so the folder must be exactly 0700 and the file
  // exactly 0600.
  EXPECT_EQ(std::filesystem::status(dir).permissions() & perms::all,
            perms::owner_all);
  EXPECT_EQ(std::filesystem::status(log.path()).permissions() & perms::all,
            perms::owner_read | perms::owner_write);
}

TEST_F(LogFileTest, StopsAppendingPastTheCap) {
  LogFile log = MakeLog(temp_.path());
  log.Append("x");
  const auto path = log.path();

  // Exactly at the cap the file still takes one more line.
  WriteFileBytes(path, std::string(kLogSizeCap, 'a'));
  log.Append("y");
  // The line "9:5:3 y\n" is 8 bytes. The file now exceeds the cap, so the next append is dropped.
  EXPECT_EQ(std::filesystem::file_size(path), kLogSizeCap + 8);

  log.Append("z");
  EXPECT_EQ(std::filesystem::file_size(path), kLogSizeCap + 8);
}

TEST_F(LogFileTest, FailuresDropTheLineSilently) {
  LogFile off = MakeLog(std::nullopt);
  off.Append("nothing");
  // An empty path shows that no file was ever opened.
  EXPECT_TRUE(off.path().empty());

  // A file where the folder should be: the folder cannot be created.
  WriteFileBytes(temp_.path() / "blocked", "");
  LogFile blocked = MakeLog(temp_.path() / "blocked" / "Logs");
  blocked.Append("nothing");
  EXPECT_TRUE(blocked.path().empty());
}

// Four threads each append 100 lines. Each line is 6 + 200 + 1 = 207 bytes, so the file must hold
// 82,800 bytes in whole, unmixed lines.
TEST_F(LogFileTest, ConcurrentLinesStayWhole) {
  LogFile log = MakeLog(temp_.path());
  const std::string line(200, 'q');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) log.Append(line);
    });
  }
  for (auto& t : threads) t.join();
  const std::string content = ReadFileBytes(log.path());
  const std::string expected_line = "9:5:3 " + line + "\n";
  ASSERT_EQ(content.size(), expected_line.size() * 400);
  // Checking every 207-byte slice finds any line that was split or interleaved.
  for (size_t pos = 0; pos < content.size(); pos += expected_line.size()) {
    ASSERT_EQ(content.compare(pos, expected_line.size(), expected_line), 0);
  }
}

}  // namespace
}  // namespace solvanexus
