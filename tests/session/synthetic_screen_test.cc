/*
 * Checks the screens built by MakeSyntheticScreen. The desktop scene redraws only where the click
 * callback reports a press. The photo and mixed scenes change on every capture. Pixel buffers are
 * recycled only when no caller still holds the frame. PixelAt reads one 4-byte pixel from a row.
 */
#include "session/synthetic_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace solvanexus {
namespace {

uint32_t PixelAt(const Frame& frame, int x, int y) {
  uint32_t value;
  // Each pixel is 4 bytes; memcpy reads it without any alignment requirement.
  std::memcpy(&value, frame.row(y) + size_t(x) * 4, 4);
  return value;
}

TEST(SyntheticScreenTest, DesktopChangesOnlyWhereItIsClicked) {
  ClickSnapshot clicks;
  // The lambda captures `clicks` by reference, so each reassignment below changes what the next
  // Capture sees.
  auto screen =
      MakeSyntheticScreen(SyntheticScene::kDesktop, [&] { return clicks; });
  CaptureResult first = screen->Capture({});
  ASSERT_FALSE(first.unchanged);
  // Without a click nothing changes against the caller's reference...
  CaptureResult idle = screen->Capture({.reference = first.frame.get()});
  EXPECT_TRUE(idle.unchanged);
  EXPECT_EQ(idle.frame, first.frame);
  // ...and without that reference the whole picture comes again.
  EXPECT_FALSE(screen->Capture({}).unchanged);

  const uint32_t centre = PixelAt(*first.frame, 640, 360);
  const uint32_t corner = PixelAt(*first.frame, 2, 2);
  // The first field rises with each new click. The second packs two 16-bit coordinates, both at
  // the middle of the range here, which lands on the centre pixel checked below.
  clicks = {1, 32768u << 16 | 32768u};
  const FramePtr pressed =
      screen->Capture({.reference = first.frame.get()}).frame;
  EXPECT_NE(PixelAt(*pressed, 640, 360), centre);
  EXPECT_EQ(PixelAt(*pressed, 2, 2), corner);
  // Position 0 presses the corner, and the centre keeps the look the previous press gave it.
  clicks = {2, 0};
  const FramePtr corner_pressed =
      screen->Capture({.reference = pressed.get()}).frame;
  EXPECT_NE(PixelAt(*corner_pressed, 2, 2), corner);
  EXPECT_EQ(PixelAt(*corner_pressed, 640, 360), PixelAt(*pressed, 640, 360));
}

TEST(SyntheticScreenTest, MovingScenesChangeEveryCaptureAndMixedGrowsOnce) {
  auto photo = MakeSyntheticScreen(SyntheticScene::kPhoto, nullptr);
  const FramePtr a = photo->Capture({}).frame;
  const CaptureResult b = photo->Capture({.reference = a.get()});
  EXPECT_FALSE(b.unchanged);
  EXPECT_NE(a->pixels, b.frame->pixels);
  // Photo-like: a small patch holds thousands of colours, not flat fills.
  std::set<uint32_t> colours;
  // A 128 × 128 patch of 16 384 pixels must hold more than 2000 distinct colours.
  for (int y = 400; y < 528; ++y) {
    for (int x = 300; x < 428; ++x) colours.insert(PixelAt(*a, x, y));
  }
  EXPECT_GT(colours.size(), 2000u);

  auto mixed = MakeSyntheticScreen(SyntheticScene::kMixed, nullptr);
  int grew = 0;
  int width = kSyntheticWidth;
  // Across twenty captures past the growth point, the width changes exactly once and ends at 1366.
  for (int i = 0; i < kMixedGrowCapture + 20; ++i) {
    const FramePtr frame = mixed->Capture({}).frame;
    ASSERT_TRUE(IsValidFrame(*frame));
    if (frame->width != width) ++grew;
    width = frame->width;
  }
  EXPECT_EQ(grew, 1);
  EXPECT_EQ(width, 1366);
}

TEST(SyntheticScreenTest, CapturesReuseOnlyBuffersNobodyHolds) {
  auto screen = MakeSyntheticScreen(SyntheticScene::kPhoto, nullptr);
  const FramePtr held = screen->Capture({}).frame;
  // A copy of the held pixels, to prove later that no capture wrote into them.
  const PixelBuffer held_pixels = held->pixels;
  // Only the address is kept; the frame itself is released at the end of this statement, which
  // frees its buffer for reuse.
  const uint8_t* dropped = screen->Capture({}).frame->pixels.data();
  // The screen still holds its last picture; the one after that comes from
  // the dropped frame's buffer, never from the held one.
  const FramePtr third = screen->Capture({}).frame;
  const FramePtr fourth = screen->Capture({}).frame;
  EXPECT_EQ(fourth->pixels.data(), dropped);
  EXPECT_NE(third->pixels.data(), held->pixels.data());
  // The held frame still matches its copy, so no later capture overwrote its buffer.
  EXPECT_TRUE(held->pixels == held_pixels);
}

}  // namespace
}  // namespace solvanexus
