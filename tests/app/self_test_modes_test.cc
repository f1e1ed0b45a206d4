// The built-in test switches "--benchmark", "--self-test" and
// "--network-test", run as the program, offscreen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "app/run_modes.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

// The figures of a benchmark report; frames and seconds captured.
const std::regex kBenchmarkReport(
    "\\{\"ok\":true,\"synthetic_only\":true,\"frames\":([0-9]+),"
    "\"seconds\":([0-9]+\\.[0-9]{3}),\"jpeg_roundtrip_fps\":[0-9]+\\.[0-9]{2},"
    "\"average_jpeg_bytes\":[1-9][0-9]*,\"working_set_bytes\":[1-9][0-9]*,"
    "\"peak_working_set_bytes\":[1-9][0-9]*,\"private_bytes\":[1-9][0-9]*\\}");

class SelfTestModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    // The program's own temporary folders stay in this test's folder.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    setenv("TMPDIR", temp_.path().c_str(), 1);
  }

  // The next test's folder is made where TMPDIR pointed before, not in
  // this test's folder, which goes with it.
  void TearDown() override {
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // Runs the program with `mode` and a report in the temporary folder;
  // the report's text.
  std::string Run(const char* mode, int expected_status) {
    const testing::ProgramRun run =
        testing::RunProgram(SX_PROGRAM_PATH, {mode, report().string()});
    EXPECT_EQ(run.status, expected_status) << mode << run.err;
    return testing::ReadFileBytes(report());
  }

  std::filesystem::path report() const { return temp_.path() / "report.json"; }

  testing::TempDir temp_;
  std::optional<std::string> old_tmpdir_;
};

TEST_F(SelfTestModesTest, UnwritableReportFailsBeforeAnyWork) {
  for (const char* mode : {"--benchmark", "--self-test"}) {
    std::ostringstream err;
    const auto missing = temp_.path() / "missing" / "report.json";
    EXPECT_EQ(RunMain({"solvanexus", mode, missing.string()}, err), 1);
    EXPECT_THAT(err.str(), ::testing::EndsWith("Cannot create test report\n"));
  }
}

TEST_F(SelfTestModesTest, BenchmarkRoundTripsForTenSeconds) {
  const std::string text = Run("--benchmark", 0);
  std::smatch figures;
  ASSERT_TRUE(std::regex_match(text, figures, kBenchmarkReport)) << text;
  EXPECT_GE(std::stod(figures[2]), 10.0);
  EXPECT_GE(std::stoull(figures[1]), 2u);
}

// The colour of one pixel of a saved picture.
QRgb Pixel(const QImage& picture, int x, int y) {
  return picture.pixel(x, y) & 0xFFFFFF;
}

TEST_F(SelfTestModesTest, SelfTestChecksTheWindowsAndSavesTheirPictures) {
  const std::string text = Run("--self-test", 0);
  std::smatch figures;
  ASSERT_TRUE(std::regex_match(text, figures, kBenchmarkReport)) << text;
  EXPECT_EQ(figures[1], "1");

  const struct {
    const char* name;
    int width, height;
  } pictures[] = {{"native-dashboard.png", 1200, 800},
                  {"native-account.png", 1200, 800},
                  {"native-internet.png", 1200, 800},
                  {"native-recent.png", 1200, 800},
                  {"native-favorites.png", 1200, 800},
                  {"native-settings.png", 1200, 800},
                  {"native-waiting.png", 1200, 800},
                  {"native-chat.png", 450, 560},
                  {"native-local-users.png", 640, 560},
                  {"native-local-login.png", 640, 440},
                  {"native-dashboard-wide.png", 1920, 1080},
                  {"native-dashboard-small.png", 1000, 720}};
  std::map<std::string, QImage> saved;
  for (const auto& picture : pictures) {
    QImage image(
        QString::fromStdString((temp_.path() / picture.name).string()));
    ASSERT_FALSE(image.isNull()) << picture.name;
    EXPECT_EQ(image.size(), QSize(picture.width, picture.height))
        << picture.name;
    saved[picture.name] = image;
  }
  // Probes where a picture could be silently blank: the dark "Предоставить
  // доступ" button and the white sidebar, the sidebar after the centred
  // column of the wide window, the chat's dark header card, the dark primary
  // button of both local users modes.
  const QRgb kDark = 0x1B2736, kWhite = 0xFFFFFF, kBackground = 0xF7F9FB;
  EXPECT_EQ(Pixel(saved["native-dashboard.png"], 10 + 30, 315), kDark);
  EXPECT_EQ(Pixel(saved["native-dashboard.png"], 150, 700), kWhite);
  EXPECT_EQ(Pixel(saved["native-dashboard-wide.png"], 100, 700), kBackground);
  EXPECT_EQ(Pixel(saved["native-dashboard-wide.png"], 370 + 30, 315), kDark);
  EXPECT_EQ(Pixel(saved["native-chat.png"], 16, 45), 0x192A2Cu);
  EXPECT_EQ(Pixel(saved["native-local-users.png"], 255, 422), 0x1B2A2Du);
  EXPECT_EQ(Pixel(saved["native-local-login.png"], 30, 307), 0x1B2A2Du);
  // The states differ from the plain dashboard.
  for (const char* name :
       {"native-account.png", "native-internet.png", "native-recent.png",
        "native-favorites.png", "native-settings.png", "native-waiting.png"}) {
    EXPECT_NE(saved[name], saved["native-dashboard.png"]) << name;
  }
}

// The relay and the service come from the build, the machine's and the
// user's solvanexus.conf and the environment, and the report says which.
TEST_F(SelfTestModesTest, NetworkTestRunsEveryBuiltInTest) {
  const auto machine = temp_.path() / "machine.conf";
  testing::WriteFileBytes(machine,
                          "relay_address = 192.0.2.10\n"
                          "service_host = club.example\nrelay_port = 7000\n");
  setenv("SOLVANEXUS_MACHINE_CONFIG", machine.c_str(), 1);
  const auto user = temp_.path() / "config";
  setenv("XDG_CONFIG_HOME", user.c_str(), 1);
  std::filesystem::create_directories(user / "Solvanexus");
  testing::WriteFileBytes(user / "Solvanexus" / "solvanexus.conf",
                          "relay_port = 7001\nservice_ca = /srv/ca.pem\n");
  setenv("SOLVANEXUS_SERVICE_PORT", "8443", 1);
  const std::string report = Run("--network-test", 0);
  unsetenv("SOLVANEXUS_SERVICE_PORT");
  EXPECT_EQ(report,
            "{\"ok\":true,\"synthetic_only\":true,\"local_access\":true,"
            "\"delta_tests\":true,\"capture_copy_and_scaling\":true,"
            "\"tls_tests\":7,\"frame_codec_and_revoked_input\":true,"
            "\"relay\":\"192.0.2.10 (файл " +
                machine.string() + "), порт 7001 (файл " + user.string() +
                "/Solvanexus/solvanexus.conf)\",\"service\":\"club.example "
                "(файл " +
                machine.string() +
                "), порт 8443 (переменная SOLVANEXUS_SERVICE_PORT), корневой "
                "сертификат /srv/ca.pem (файл " +
                user.string() + "/Solvanexus/solvanexus.conf)\"}");
}

}  // namespace
}  // namespace solvanexus
