/*
 * Tests the preview benchmark. RunPreviewRoundTrips must do at least one JPEG round trip and keep
 * going for the requested time, and PreviewBenchmarkReport must print its figures in fixed order
 * with fixed decimals.
 */
#include "app/preview_benchmark.h"

#include <gtest/gtest.h>

namespace solvanexus {
namespace {

using std::chrono::milliseconds;

TEST(PreviewBenchmarkTest, RoundTripsAtLeastOneFrameForTheirTime) {
  // A zero duration still runs exactly one round trip.
  const PreviewRoundTrips once = RunPreviewRoundTrips(milliseconds(0));
  EXPECT_EQ(once.frames, 1u);
  // A 1280 × 720 test picture at quality 92: neither empty nor raw.
  EXPECT_GT(once.jpeg_bytes, 10'000u);
  EXPECT_LT(once.jpeg_bytes, 1280u * 720 * 3);

  const PreviewRoundTrips timed = RunPreviewRoundTrips(milliseconds(150));
  EXPECT_GE(timed.seconds, 0.15);
  EXPECT_GE(timed.frames, 1u);
  // Each frame is over 10,000 bytes, so the total must be at least frames × 10,000.
  EXPECT_GE(timed.jpeg_bytes, timed.frames * 10'000);
}

TEST(PreviewBenchmarkTest, ReportHasItsFiguresInOrder) {
  PreviewRoundTrips trips;
  trips.frames = 301;
  trips.seconds = 10.0004;
  trips.jpeg_bytes = 301 * 123'456 + 300;  // The average is cut to bytes.
  ProcessMemory memory;
  memory.working_set_bytes = 48'000'000;
  memory.peak_working_set_bytes = 52'000'000;
  memory.private_bytes = 31'000'000;
  // 10.0004 seconds prints with three decimals as 10.000. The rate 301 / 10.0004 ≈ 30.0988 prints
  // with two decimals as 30.10.
  EXPECT_EQ(PreviewBenchmarkReport(trips, memory),
            "{\"ok\":true,\"synthetic_only\":true,\"frames\":301,"
            "\"seconds\":10.000,\"jpeg_roundtrip_fps\":30.10,"
            "\"average_jpeg_bytes\":123456,\"working_set_bytes\":48000000,"
            "\"peak_working_set_bytes\":52000000,\"private_bytes\":31000000}");
}

}  // namespace
}  // namespace solvanexus
