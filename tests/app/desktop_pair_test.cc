// A Host streaming the real screen of a private Xvfb through a relay on
// loopback to a Viewer whose window is on the same display and desktop
// session bus: both sides run as the program does, each in its own process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/linux/x11_test_screen.h"
#include "relay/relay_test_util.h"
#include "support/session_bus.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

bool Passed(const std::string& report) {
  return report.find("\"ok\":true") != std::string::npos &&
         report.ends_with("\"error\":\"\"}");
}

TEST(DesktopPairTest, RealScreenReachesTheViewerWindow) {
  testing::X11TestScreen screen(1280, 720);
  const testing::SessionBus bus;
  screen.Fill(0, 0, 1280, 720, 0x336699);
  testing::RelayRunner relay;
  testing::TempDir temp;
  const auto exchange = temp.path() / "exchange";
  const auto host_report = temp.path() / "host.json";
  const auto viewer_report = temp.path() / "viewer.json";
  setenv("DISPLAY", screen.name().c_str(), 1);
  setenv("SOLVANEXUS_RELAY_ADDRESS", "127.0.0.1", 1);
  setenv("SOLVANEXUS_RELAY_PORT", std::to_string(relay.port()).c_str(), 1);
  setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);

  testing::ProgramRun host;
  std::thread host_thread([&] {
    host = testing::RunProgram(
        SX_PROGRAM_PATH,
        {"--relay-desktop-host", exchange.string(), host_report.string()});
  });
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (testing::ReadFileBytes(exchange).empty() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const testing::ProgramRun viewer = testing::RunProgram(
      SX_PROGRAM_PATH,
      {"--relay-test-viewer", exchange.string(), viewer_report.string()});
  host_thread.join();
  unsetenv("DISPLAY");
  unsetenv("SOLVANEXUS_RELAY_ADDRESS");
  unsetenv("SOLVANEXUS_RELAY_PORT");
  unsetenv("XDG_RUNTIME_DIR");

  const std::string host_json = testing::ReadFileBytes(host_report);
  const std::string viewer_json = testing::ReadFileBytes(viewer_report);
  EXPECT_EQ(host.status, 0) << host_json << host.err;
  EXPECT_EQ(viewer.status, 0) << viewer_json << viewer.err;
  EXPECT_TRUE(Passed(host_json)) << host_json;
  EXPECT_TRUE(Passed(viewer_json)) << viewer_json;
  // The Viewer's window painted what it showed.
  EXPECT_EQ(viewer_json.find("\"painted\":0,"), std::string::npos);
}

}  // namespace
}  // namespace solvanexus
