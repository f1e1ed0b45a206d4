#include "video/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory_resource>

namespace solvanexus {
namespace {

// The capturer hands the display server frames whose pixels it placed in
// shared memory: NewFrame must keep the memory it is given (an assignment
// would quietly copy to the heap), and a copy must not land there.
TEST(FrameTest, PixelsComeFromTheGivenMemoryAndCopiesFromTheHeap) {
  std::pmr::monotonic_buffer_resource memory;
  const Frame frame = NewFrame(5, 3, &memory);
  EXPECT_EQ(frame.pixels.get_allocator().resource(), &memory);
  EXPECT_EQ(frame.pixels.size(), 5u * 3 * 4);
  EXPECT_TRUE(std::all_of(frame.pixels.begin(), frame.pixels.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(IsValidFrame(frame));

  const Frame copy = frame;
  EXPECT_EQ(copy.pixels.get_allocator().resource(),
            std::pmr::get_default_resource());
  EXPECT_TRUE(copy.pixels == frame.pixels);
}

}  // namespace
}  // namespace solvanexus
