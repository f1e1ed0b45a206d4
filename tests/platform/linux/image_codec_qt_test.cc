#include <gtest/gtest.h>

#include "support/subprocess.h"

namespace solvanexus {
namespace {

// Qt ties the image plugins to the thread it counts as its main one. A
// coding thread that makes the first codec and ends before the program must
// not become that thread: the plugins' clean-up at exit would write to its
// freed thread data and corrupt the heap as the process ends.
TEST(ImageCodecTest, FirstCodecOnAWorkerLeavesQtOnTheMainThread) {
  const testing::ProgramRun run = testing::RunProgram(SX_IMAGE_CODEC_PROBE, {});
  EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
}  // namespace solvanexus
