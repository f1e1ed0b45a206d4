#include "video/frame_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace solvanexus {
namespace {

bool AllBytes(const Frame& frame, uint8_t value) {
  return std::all_of(frame.pixels.begin(), frame.pixels.end(),
                     [&](uint8_t b) { return b == value; });
}

TEST(FramePoolTest, ReusesABufferOnlyAfterItsLastReferenceIsGone) {
  FramePool pool;
  Frame first = pool.Take(64, 32);
  ASSERT_EQ(first.pixels.size(), 64u * 32 * 4);
  std::memset(first.pixels.data(), 0x11, first.pixels.size());
  const uint8_t* first_buffer = first.pixels.data();
  FramePtr host = pool.Share(std::move(first));
  FramePtr viewer = host;  // Another holder, e.g. the frame being sent.
  host.reset();

  // Still shared: the next frame gets a buffer of its own.
  Frame second = pool.Take(64, 32);
  EXPECT_NE(second.pixels.data(), first_buffer);
  std::memset(second.pixels.data(), 0x22, second.pixels.size());
  EXPECT_TRUE(AllBytes(*viewer, 0x11));
  EXPECT_EQ(pool.allocations(), 2u);

  // Released: its buffer comes back instead of a new allocation.
  viewer.reset();
  const Frame third = pool.Take(64, 32);
  EXPECT_EQ(third.pixels.data(), first_buffer);
  EXPECT_EQ(pool.allocations(), 2u);

  // A new canvas size drops the idle buffers of the old one.
  pool.Share(std::move(second)).reset();
  EXPECT_EQ(pool.Take(32, 32).pixels.size(), 32u * 32 * 4);
  EXPECT_EQ(pool.allocations(), 3u);
  pool.Take(64, 32);
  EXPECT_EQ(pool.allocations(), 4u);
}

TEST(FramePoolTest, KeepsAtMostItsIdleLimitAndFramesMayOutliveIt) {
  FramePtr outliving;
  {
    FramePool pool(1);
    FramePtr a = pool.Share(pool.Take(8, 8));
    FramePtr b = pool.Share(pool.Take(8, 8));
    a.reset();
    b.reset();  // Over the limit: freed.
    pool.Take(8, 8);
    pool.Take(8, 8);
    EXPECT_EQ(pool.allocations(), 3u);
    outliving = pool.Share(pool.Take(8, 8));
  }
  EXPECT_EQ(outliving->width, 8);
  outliving.reset();  // Returns to no pool; nothing left behind (ASan).
}

}  // namespace
}  // namespace solvanexus
