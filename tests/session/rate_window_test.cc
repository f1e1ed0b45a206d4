#include "session/rate_window.h"

#include <gtest/gtest.h>

namespace solvanexus {
namespace {

using namespace std::chrono_literals;

TEST(RateWindowTest, TheEleventhChatMessageInASecondIsTooMany) {
  RateWindow window(10);
  auto now = std::chrono::steady_clock::time_point{} + 5s;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(window.Count(now + i * 99ms)) << i;
  EXPECT_FALSE(window.Count(now + 999ms));
  // The next window starts with the first packet a full second later.
  EXPECT_TRUE(window.Count(now + 1s));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(window.Count(now + 1999ms));
  EXPECT_FALSE(window.Count(now + 1999ms));
}

}  // namespace
}  // namespace solvanexus
