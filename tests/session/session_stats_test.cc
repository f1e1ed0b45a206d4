/*
 * Checks that RecordTiming keeps a running count, sum, last value and maximum, that the maximum
 * survives two racing writers, and that ResetSessionStats clears every timing and counter. The
 * reset also stamps the role and a start time taken from the SessionState's clock.
 */
#include "session/session_stats.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "session/session_state.h"

namespace solvanexus {
namespace {

// Samples of 10 000, 30 000 and 20 000 give count 3, sum 60 000, last 20 000 and max 30 000. A
// later sample of 5 replaces only last.
TEST(SessionStatsTest, RecordsCountSumLastAndMax) {
  TimingStat stat;
  for (std::uint64_t sample : {10'000, 30'000, 20'000}) {
    RecordTiming(stat, sample);
  }
  EXPECT_EQ(stat.count, 3u);
  EXPECT_EQ(stat.sum, 60'000u);
  EXPECT_EQ(stat.last, 20'000u);
  EXPECT_EQ(stat.max, 30'000u);
  RecordTiming(stat, 5);
  EXPECT_EQ(stat.last, 5u);
  EXPECT_EQ(stat.max, 30'000u);
}

// Over 100 rounds, one thread records the even numbers 2 to 2000 and the other the odd numbers 3
// to 2001. Any lost update would show as a max below 2001 or a count below 2000.
TEST(SessionStatsTest, RacingThreadsNeverLoseTheLargerMaximum) {
  for (int round = 0; round < 100; ++round) {
    TimingStat stat;
    // Each thread climbs through its own values; the largest overall is the
    // last sample of the second thread.
    std::thread low([&] {
      for (std::uint64_t v = 1; v <= 1000; ++v) RecordTiming(stat, 2 * v);
    });
    std::thread high([&] {
      for (std::uint64_t v = 1; v <= 1000; ++v) RecordTiming(stat, 2 * v + 1);
    });
    low.join();
    high.join();
    ASSERT_EQ(stat.max, 2001u);
    ASSERT_EQ(stat.count, 2000u);
  }
}

TEST(SessionStatsTest, ResetZeroesEverythingAndStampsRoleAndTime) {
  using namespace std::chrono;
  // A clock fixed 42 s after its epoch makes the expected start exactly 42 000 000 µs.
  const steady_clock::time_point now{seconds(42)};
  SessionState state([now] { return now; }, [](std::string_view) {});
  SessionStats& stats = state.stats;
  for (TimingStat* stat :
       {&stats.relay_round_trip, &stats.capture, &stats.change_search,
        &stats.compression, &stats.socket_write, &stats.queue_wait,
        &stats.frame_to_ack, &stats.decode, &stats.gdi_copy, &stats.ui_wait}) {
    // A nonzero value in every field makes the reset visible.
    RecordTiming(*stat, 7);
  }
  for (auto* counter :
       {&stats.frames_sent, &stats.frames_decoded, &stats.unique_frames_painted,
        &stats.image_bytes_total, &stats.frames_awaiting_ack,
        &stats.bytes_awaiting_ack, &stats.unsent_frames_rebuilt}) {
    *counter = 9;
  }
  stats.frame_width = 1920;
  stats.frame_height = 1080;
  stats.capture_mode = static_cast<int>(CaptureMode::kGdi);
  stats.gdi_reason = 3;

  ResetSessionStats(state, SessionRole::kViewer);

  for (const TimingStat* stat :
       {&stats.relay_round_trip, &stats.capture, &stats.change_search,
        &stats.compression, &stats.socket_write, &stats.queue_wait,
        &stats.frame_to_ack, &stats.decode, &stats.gdi_copy, &stats.ui_wait}) {
    // These small unsigned values cannot wrap, so the sum is zero only if every field is zero.
    EXPECT_EQ(stat->count + stat->sum + stat->last + stat->max, 0u);
  }
  for (const auto* counter :
       {&stats.frames_sent, &stats.frames_decoded, &stats.unique_frames_painted,
        &stats.image_bytes_total, &stats.frames_awaiting_ack,
        &stats.bytes_awaiting_ack, &stats.unsent_frames_rebuilt}) {
    EXPECT_EQ(*counter, 0u);
  }
  EXPECT_EQ(stats.frame_width + stats.frame_height, 0u);
  EXPECT_EQ(stats.capture_mode, 0);
  EXPECT_EQ(stats.gdi_reason, 0);
  // The test expects kViewer to be stored as 2.
  EXPECT_EQ(stats.role, 2);
  EXPECT_EQ(stats.session_start_us, 42'000'000u);
}

}  // namespace
}  // namespace solvanexus
