/*
 * Drives LocalPreview through its produce callback. Frames are made only between Start and Stop
 * and are shown in the FrameDisplay, a frame that finishes after Stop is dropped, and a producer
 * that throws ends the preview with the fixed failure text instead of the exception's message.
 */
#include "session/local_preview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/wait.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using testing::WaitFor;

// A shared 4 by 4 frame.
FramePtr Picture() { return std::make_shared<const Frame>(NewFrame(4, 4)); }

TEST(LocalPreviewTest, ShowsFramesOnlyWhileRunning) {
  FrameDisplay display;
  std::atomic<int> made{0};
  std::atomic<PreviewMode> last_mode{PreviewMode::kVideoTest};
  LocalPreviewOptions options;
  options.period = 1ms;
  options.produce = [&](PreviewMode mode) {
    last_mode = mode;
    ++made;
    return Picture();
  };
  LocalPreview preview(display, options);
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(made, 0);  // Nothing before a preview starts.
  preview.Start(PreviewMode::kMyScreen);
  // Three productions are awaited, not just one, to show that the 1 ms period keeps producing, not
  // only the first time.
  ASSERT_TRUE(WaitFor([&] { return made >= 3 && display.Current(); }, 10s));
  EXPECT_EQ(last_mode, PreviewMode::kMyScreen);
  preview.Stop();
  EXPECT_FALSE(preview.running());
  const int stopped_at = made;
  std::this_thread::sleep_for(10ms);
  EXPECT_LE(made, stopped_at + 1);  // At most the frame being made.
}

// A frame finished after its preview was stopped is dropped.
TEST(LocalPreviewTest, DropsAFrameOfAStoppedPreview) {
  FrameDisplay display;
  std::promise<void> entered;
  std::promise<void> release;
  // Shared, so the producer thread can wait on it while the test thread still holds the promise.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  LocalPreviewOptions options;
  options.produce = [&](PreviewMode) {
    if (first.exchange(false)) {
      entered.set_value();
      released.wait();
    }
    return Picture();
  };
  LocalPreview preview(display, options);
  preview.Start(PreviewMode::kVideoTest);
  // Stop comes while the first frame is still being made, and release comes after it, so that
  // frame finishes for a preview that has already stopped.
  entered.get_future().wait();
  preview.Stop();
  release.set_value();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(display.Current(), nullptr);
}

TEST(LocalPreviewTest, FailureStopsWithTheErrorText) {
  FrameDisplay display;
  LocalPreviewOptions options;
  options.produce = [](PreviewMode) -> FramePtr {
    throw std::runtime_error("Desktop capture failed");
  };
  LocalPreview preview(display, options);
  preview.Start(PreviewMode::kMyScreen);
  ASSERT_TRUE(WaitFor([&] { return !preview.running(); }, 10s));
  // The constant is expected, not the exception's own message.
  EXPECT_EQ(preview.error_text(), kPreviewFailedText);
  EXPECT_EQ(display.Current(), nullptr);
}

}  // namespace
}  // namespace solvanexus
