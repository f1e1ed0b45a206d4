/*
 * Tests the synthetic session helpers. SessionReportJson must print every member in a fixed order
 * with three-decimal durations and escaped text. The click percentiles must pick fixed ranks, and
 * the switch names must set their flags, scenes and target counts. RunSyntheticSession's Viewer
 * must refuse an invitation outside loopback, report an unreadable exchange file, and wait for an
 * exchange file that appears late.
 */
#include "app/synthetic_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/invitation.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

TEST(SyntheticSessionTest, ReportMembersComeInTheirFixedOrder) {
  SessionReport report;
  report.click_samples_ms = {5, 1, 3};
  report.ok = true;
  report.sent = 121;
  report.average_frame_ack_ms = 2.5;
  report.error = "Viewer \"x\"";
  // Unset members print as zeros. Of the samples 5, 1 and 3, the median is 3 and the 95th
  // percentile is 5.
  EXPECT_EQ(
      SessionReportJson(report),
      "{\"tcp_relay_rtt_ms\":0.000,\"feedback_updates\":0,\"capture_ms\":0.000,"
      "\"diff_ms\":0.000,\"queue_ms\":0.000,\"write_ms\":0.000,"
      "\"paint_ms\":0.000,\"ui_ms\":0.000,\"painted\":0,"
      "\"post_initial_bytes\":0,\"encode_ms\":0.000,\"decode_ms\":0.000,"
      "\"host_button_to_send_mean_ms\":0.000,\"click_samples\":3,"
      "\"click_median_ms\":3.000,\"click_p95_ms\":5.000,\"ok\":true,"
      "\"max_pending_video_bytes\":0,\"rebuilt_candidates\":0,"
      "\"cursor_updates\":0,\"chat_received\":0,\"synthetic_only\":true,"
      "\"sent\":121,\"displayed\":0,\"inputs_validated_but_not_injected\":0,"
      "\"video_bytes\":0,\"max_frames_in_flight\":0,"
      "\"average_frame_ack_ms\":2.500,\"seconds\":0.000,"
      "\"error\":\"Viewer \\\"x\\\"\"}");
}

TEST(SyntheticSessionTest, ClickPercentilesOfTwentySamples) {
  std::vector<double> samples;
  // The samples are given largest first, so both functions must rank them rather than rely on
  // input order.
  for (int i = 20; i >= 1; --i) samples.push_back(i);
  EXPECT_EQ(ClickMedian(samples), 11);  // The 11th smallest.
  EXPECT_EQ(ClickP95(samples), 19);     // The 19th smallest.
  // A single sample is its own 95th percentile. No samples give a median of 0.
  EXPECT_EQ(ClickP95({7}), 7);
  EXPECT_EQ(ClickMedian({}), 0);
}

TEST(SyntheticSessionTest, SwitchesSetTheirFlags) {
  const SyntheticSwitch idle = ParseSyntheticSwitch("--relay-idle-click-host");
  // Each word of the switch name sets its matching flag. An idle-click Host targets one more than
  // kTestClicks.
  EXPECT_TRUE(idle.host && idle.relay && idle.click && idle.idle_click);
  EXPECT_FALSE(idle.motion_click || idle.reference || idle.slow);
  EXPECT_EQ(TargetCount(idle), kTestClicks + 1);
  const SyntheticSwitch motion =
      ParseSyntheticSwitch("--slow-motion-click-reference-host");
  EXPECT_TRUE(motion.slow && motion.motion_click && motion.reference);
  EXPECT_EQ(motion.test.scene, SyntheticScene::kMotionDesktop);
  // Target counts depend on the whole switch: slow Viewer, relay Viewer and session Host each have
  // their own.
  EXPECT_EQ(TargetCount(ParseSyntheticSwitch("--slow-test-viewer")), 90);
  EXPECT_EQ(TargetCount(ParseSyntheticSwitch("--relay-test-viewer")), 120);
  EXPECT_EQ(TargetCount(ParseSyntheticSwitch("--session-test-host")), 900);
  EXPECT_FALSE(ParseSyntheticSwitch("--slow-test-host").test.adaptive);
  EXPECT_TRUE(ParseSyntheticSwitch("--relay-desktop-host").test.real_screen);
}

TEST(SyntheticSessionTest, ViewerRefusesFixturesOutsideLoopback) {
  testing::TempDir dir;
  const auto exchange = dir.path() / "exchange";
  const auto report = dir.path() / "report.json";
  testing::WriteFileBytes(exchange,
                          WriteInvitation("192.168.1.10", std::string(64, 'a'),
                                          std::string(64, 'b')));
  EXPECT_EQ(RunSyntheticSession("--session-test-viewer", exchange, report), 1);
  const std::string json = testing::ReadFileBytes(report);
  EXPECT_NE(json.find("\"ok\":false"), std::string::npos);
  EXPECT_TRUE(json.ends_with(
      "\"error\":\"Session test cannot connect outside loopback\"}"));

  testing::WriteFileBytes(exchange, "not an id");
  SyntheticRunOptions short_wait;
  // The wait is shortened so that reading the unreadable exchange file does not hold up the test.
  short_wait.exchange_wait = std::chrono::milliseconds(300);
  EXPECT_EQ(
      RunSyntheticSession("--relay-test-viewer", exchange, report, short_wait),
      1);
  EXPECT_TRUE(testing::ReadFileBytes(report).ends_with(
      "\"error\":\"Invalid relay fixture\"}"));
}

// Both sides started at once: the Viewer waits for the Host's invitation
// instead of failing on a file not written yet.
TEST(SyntheticSessionTest, ViewerWaitsForTheHostsExchangeFile) {
  testing::TempDir dir;
  const auto exchange = dir.path() / "exchange";
  const auto report = dir.path() / "report.json";
  // The Host writes its invitation 300 ms after the Viewer starts. Reaching the loopback refusal
  // rather than a missing-file error shows the Viewer waited for the file.
  std::thread host([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing::WriteFileBytes(
        exchange, WriteInvitation("192.168.1.10", std::string(64, 'a'),
                                  std::string(64, 'b')));
  });
  EXPECT_EQ(RunSyntheticSession("--session-test-viewer", exchange, report), 1);
  host.join();
  EXPECT_TRUE(testing::ReadFileBytes(report).ends_with(
      "\"error\":\"Session test cannot connect outside loopback\"}"));
}

}  // namespace
}  // namespace solvanexus
