/*
 * Tests EncodeWorkers, a fixed pool that runs an indexed callback once for each index. An
 * exception thrown by a call comes back to the caller and leaves the pool usable. The tests also
 * check that batches written with 2 to 4 workers match the single-threaded bytes exactly, and that
 * DefaultEncodeThreads reads SOLVANEXUS_ENCODE_THREADS.
 */
#include "video/encode_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "support/codec_harness.h"
#include "support/environment.h"
#include "support/errors.h"
#include "video/damage.h"
#include "video/region_planner.h"
#include "video/update_batch.h"

namespace solvanexus {
namespace {

using testing::Paste;

TEST(EncodeWorkersTest, RunsEveryIndexOnceAndStopsAtAnError) {
  for (int threads : {1, 2, 4}) {
    EncodeWorkers workers(threads);
    EXPECT_EQ(workers.threads(), threads);
    // A count of 0 must run nothing. Each counter being exactly 1 shows no index is skipped or
    // repeated across threads.
    for (size_t count : {0, 1, 7, 300}) {
      std::vector<std::atomic<int>> calls(count);
      workers.ForEach(count, [&](size_t i) { ++calls[i]; });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i], 1) << i;
    }
    std::atomic<int> ran = 0;
    EXPECT_EQ(testing::ErrorOf([&] {
                workers.ForEach(500, [&](size_t i) {
                  ++ran;
                  if (i == 3) throw std::runtime_error("Region failed");
                });
              }),
              "Region failed");
    // Alone, nothing after the failed call runs; with workers, calls already
    // handed out still finish.
    if (threads == 1) {
      // One thread runs indices 0 to 3 in order and stops when index 3 throws.
      EXPECT_EQ(ran, 4);
    }
    // The workers stay usable.
    ran = 0;
    workers.ForEach(20, [&](size_t) { ++ran; });
    EXPECT_EQ(ran, 20);
  }
}

TEST(EncodeWorkersTest, BatchBytesDoNotDependOnTheThreadCount) {
  // Text, a photograph, noise and flat areas: every codec takes part.
  Frame frame = testing::SolidFrame(1100, 300, testing::kWhite);
  Paste(frame, 0, 0, testing::TextFrame(600, 300, 3, 5));
  Paste(frame, 600, 0, testing::PhotoFrame(300, 200, 6));
  Paste(frame, 900, 100, testing::NoiseFrame(200, 200, 7));
  // A forced full damage with no predecessor plans every tile of the frame.
  const auto plan = PlanRegions(frame, ComputeDamage(frame, nullptr, true, {}),
                                true, nullptr, {}, false);
  // The single-threaded batch is the reference. Three rounds per thread count catch
  // order-dependent output that a single run might miss.
  const auto single = WriteBatch(frame, plan, 1, true, 80);
  for (int threads : {2, 3, 4}) {
    EncodeWorkers workers(threads);
    for (int round = 0; round < 3; ++round) {
      EXPECT_TRUE(WriteBatch(frame, plan, 1, true, 80, &workers) == single)
          << threads;
    }
  }
}

TEST(EncodeWorkersTest, ThreadCountComesFromTheEnvironment) {
  for (const char* text : {"1", "4", "16"}) {
    testing::SetEnvironment("SOLVANEXUS_ENCODE_THREADS", text);
    EXPECT_EQ(DefaultEncodeThreads(), std::atoi(text));
  }
  // Zero, over 16, non-numeric and empty values are ignored. The fallback must lie between 1 and
  // 3.
  for (const char* text : {"0", "17", "2x", ""}) {
    testing::SetEnvironment("SOLVANEXUS_ENCODE_THREADS", text);
    const int threads = DefaultEncodeThreads();
    EXPECT_GE(threads, 1) << text;
    EXPECT_LE(threads, 3) << text;
  }
  // Removes the variable so later tests see the default.
  testing::UnsetEnvironment("SOLVANEXUS_ENCODE_THREADS");
}

}  // namespace
}  // namespace solvanexus
