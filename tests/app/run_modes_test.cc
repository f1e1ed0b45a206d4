/*
 * Tests RunMain's choice of mode, both in-process and by running the built program. It covers
 * --connect target checks, the fall-through to the interactive start for unrecognised argument
 * shapes, help and version output, the damage benchmark report, and preview pictures. It also
 * checks the exit code and log line of a failed start, and the report helpers WriteReport and
 * RunReportedTest.
 */
#include "app/run_modes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/report.h"
#include "support/errors.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_folders.h"

namespace solvanexus {
namespace {

// Every failed start begins standard error with this line, so tests compare it as a prefix.
constexpr char kStartupFailure[] = "Не удалось запустить нативный прототип.\n";

struct Outcome {
  int code;
  std::string err;
};

// Adds the program name as the first argument, as RunMain expects.
Outcome RunInProcess(std::vector<std::string> args) {
  args.insert(args.begin(), "solvanexus");
  std::ostringstream err;
  int code = RunMain(args, err);
  return {code, err.str()};
}

TEST(RunModesTest, ConnectWithOneArgumentIsRejected) {
  Outcome out = RunInProcess({"--connect", "192.168.1.5"});
  EXPECT_EQ(out.code, 1);
  // The specific reason follows the common startup-failure line.
  EXPECT_EQ(out.err, std::string(kStartupFailure) + "Invalid Hub LAN target\n");
}

TEST(RunModesTest, WrongArgumentCountFallsThroughToInteractive) {
  // Without a desktop the interactive start fails.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // Missing or extra arguments, a switch with different case, and a benchmark with no path all
  // fall through. None of them reaches the target check.
  for (auto args :
       std::vector<std::vector<std::string>>{{},
                                             {"--connect"},
                                             {"--connect", "a", "b"},
                                             {"--Connect", "a"},
                                             {"--damage-benchmark"}}) {
    Outcome out = RunInProcess(args);
    EXPECT_EQ(out.code, 1);
    EXPECT_EQ(out.err.rfind(kStartupFailure, 0), 0u) << out.err;
    EXPECT_EQ(out.err.find("Invalid Hub LAN target"), std::string::npos);
  }
}

// Without a desktop: help and version need no window.
TEST(RunModesTest, HelpAndVersionGoToStandardOutput) {
  unsetenv("DISPLAY");
  const struct {
    std::vector<std::string> args;
    const char* start;
  } kCases[] = {{{"solvanexus", "--help"}, "Usage: solvanexus [--startup]\n"},
                {{"solvanexus", "-h"}, "Usage: solvanexus [--startup]\n"},
                {{"solvanexus", "--version"}, "solvanexus 0.15.8\n"}};
  for (const auto& c : kCases) {
    std::ostringstream err, out;
    // Help and version write only to the output stream and exit 0.
    EXPECT_EQ(RunMain(c.args, err, out), 0) << c.args[1];
    EXPECT_EQ(out.str().rfind(c.start, 0), 0u) << out.str();
    EXPECT_EQ(err.str(), "");
  }
  std::ostringstream err, out;
  // An extra argument stops --help from being recognised: exit 1 with nothing on standard output.
  EXPECT_EQ(RunMain({"solvanexus", "--help", "x"}, err, out), 1);
  EXPECT_EQ(out.str(), "");
}

TEST(RunModesTest, DamageBenchmarkReportsFourFigures) {
  testing::TempDir temp;
  const auto path = temp.path() / "report.json";
  EXPECT_EQ(RunInProcess({"--damage-benchmark", path.string()}).code, 0);
  // The four timings must appear in this exact order, each as a plain number.
  EXPECT_THAT(testing::ReadFileBytes(path),
              ::testing::MatchesRegex(
                  "\\{\"full_scan_ms\":[0-9.]+,\"damage_scan_ms\":[0-9.]+,"
                  "\"offscreen_4k_to_1080p_paint_ms\":[0-9.]+,"
                  "\"cached_paint_ms\":[0-9.]+\\}"));
}

// The preview modes save their window's picture, offscreen without a
// display.
TEST(RunModesTest, PreviewModesSavePictures) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  for (const char* mode : {"--performance-preview", "--exchange-preview"}) {
    const auto path = testing::TestFolder() / "preview.png";
    const testing::ProgramRun run =
        testing::RunProgram(SX_PROGRAM_PATH, {mode, path.string()});
    EXPECT_EQ(run.status, 0) << mode << run.err;
    // The first four bytes must be the PNG signature. The file is removed so the next mode's check
    // is not satisfied by a leftover picture.
    EXPECT_EQ(testing::ReadFileBytes(path).substr(0, 4), "\x89PNG") << mode;
    std::filesystem::remove(path);
  }
}

// The program reports a failed start on standard error and in its log, which
// lands in this test's own data folder.
TEST(RunModesTest, ProgramExitsWithOneOnStartupFailure) {
  const testing::ProgramRun run =
      testing::RunProgram(SX_PROGRAM_PATH, {"--connect", "10.0.0.1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string(kStartupFailure) + "Invalid Hub LAN target\n");
  const auto logs = testing::TestFolder() / "local" / "Solvanexus" / "Logs";
  std::vector<std::string> files;
  for (const auto& file : std::filesystem::directory_iterator(logs)) {
    files.push_back(testing::ReadFileBytes(file.path()));
  }
  // Exactly one log file must exist, holding only the one failure line with an unpadded time.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(files[0], ::testing::MatchesRegex(
                            "[0-9]+:[0-9]+:[0-9]+ Start-up failed: Invalid "
                            "Hub LAN target\n"));
}

TEST(ReportTest, WrittenFreshWithoutTrailingNewline) {
  testing::TempDir temp;
  const auto path = temp.path() / "report.json";
  // The old, longer content must be replaced entirely, not overwritten in place.
  testing::WriteFileBytes(path, "old content that is longer");
  WriteReport(path, "{\"ok\":true}");
  EXPECT_EQ(testing::ReadFileBytes(path), "{\"ok\":true}");
}

TEST(ReportTest, UncreatableReportFails) {
  testing::TempDir temp;
  EXPECT_EQ(testing::ErrorOf([&] {
              // A missing parent folder is not created. The write fails with this message.
              WriteReport(temp.path() / "missing" / "report.json", "{}");
            }),
            "Cannot create test report");
}

TEST(ReportTest, FailedTestReportsItsError) {
  testing::TempDir temp;
  const auto path = temp.path() / "report.json";
  // A throwing test writes an ok:false report with its message JSON-escaped (quotes and newline)
  // and returns 1.
  EXPECT_EQ(RunReportedTest(path,
                            []() -> std::string {
                              throw std::runtime_error("Bad \"thing\"\n");
                            }),
            1);
  EXPECT_EQ(testing::ReadFileBytes(path),
            "{\"ok\":false,\"error\":\"Bad \\\"thing\\\"\\n\"}");
  // A passing test's JSON is written verbatim over the earlier report and returns 0.
  EXPECT_EQ(RunReportedTest(path, [] { return std::string("{\"ok\":true}"); }),
            0);
  EXPECT_EQ(testing::ReadFileBytes(path), "{\"ok\":true}");
}

}  // namespace
}  // namespace solvanexus
