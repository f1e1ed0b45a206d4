/*
 * Tests the --capture-test mode. A run on a private Xvfb must exit 0 and write an exact passing
 * report. A run with no DISPLAY must exit 1 with a report naming the missing display.
 * RunCaptureTest must reject a capturer whose change hints omit a changed pixel.
 */
#include "app/capture_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app/run_modes.h"
#include "platform/linux/x11_test_screen.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

TEST(CaptureTestModeTest, PassesOnAPrivateXvfb) {
  testing::X11TestScreen screen;
  testing::TempDir temp;
  const auto report = temp.path() / "capture.json";
  setenv("DISPLAY", screen.name().c_str(), 1);
  std::ostringstream err;
  EXPECT_EQ(RunMain({"solvanexus", "--capture-test", report.string()}, err), 0);
  // Clears the display so later tests do not inherit this screen.
  unsetenv("DISPLAY");
  EXPECT_EQ(testing::ReadFileBytes(report),
            "{\"ok\":true,\"idle_frames_elided\":10,\"dxgi_used\":true,"
            "\"gdi_fallback\":true,\"capture_status\":\"dxgi\"}");
}

TEST(CaptureTestModeTest, WithoutADisplayTheReportNamesIt) {
  testing::TempDir temp;
  const auto report = temp.path() / "capture.json";
  unsetenv("DISPLAY");
  std::ostringstream err;
  EXPECT_EQ(RunMain({"solvanexus", "--capture-test", report.string()}, err), 1);
  EXPECT_EQ(testing::ReadFileBytes(report),
            "{\"ok\":false,\"error\":\"No X11 display (DISPLAY is not set)\"}");
}

// A capturer whose hints leave out a change.
class LyingCapturer : public ScreenCapturer {
 public:
  // Each capture makes a fresh 64 × 64 frame that differs from the previous one only in its
  // bottom-right pixel.
  CaptureResult Capture(const CaptureRequest& request) override {
    auto frame = std::make_shared<Frame>(NewFrame(64, 64));
    // Offset 4 × (63 × 64 + 63) is the first byte of pixel (63, 63) in a 64-wide, 4-byte-per-pixel
    // layout. The counter changes it on every call.
    frame->pixels[4 * (63 * 64 + 63)] = uint8_t(++captures_);
    CaptureResult result;
    result.frame = frame;
    result.fast_path = true;
    // Hints are given only against a reference, and the 8 × 8 top-left box never covers pixel (63,
    // 63). A base rebuilt from hints therefore misses the change.
    if (request.reference != nullptr) result.hints = {{0, 0, 8, 8}};
    return result;
  }
  FramePtr CapturePlain(QualityPreset) override { return nullptr; }
  std::vector<MoveCandidate> WindowMoves(int, int) override { return {}; }

 private:
  int captures_ = 0;
};

// Its methods do nothing, so the test needs no window.
class NoMarker : public ScreenMarker {
 public:
  void Show(const BoxRect&, uint32_t) override {}
  void Hide() override {}
};

TEST(CaptureTestModeTest, HintsThatMissAChangeFail) {
  LyingCapturer capturer;
  NoMarker marker;
  EXPECT_EQ(testing::ErrorOf([&] { RunCaptureTest(capturer, marker); }),
            "Base reconstruction from capture hints failed");
}

}  // namespace
}  // namespace solvanexus
