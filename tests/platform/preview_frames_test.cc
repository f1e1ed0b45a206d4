#include "platform/preview_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/frames.h"

namespace solvanexus {
namespace {

using testing::GetPixel;

TEST(PreviewFramesTest, TestPictureHasItsColourAndLines) {
  const Frame frame = VideoTestFrame(20);
  ASSERT_EQ(frame.width, 1280);
  ASSERT_EQ(frame.height, 720);
  // Red 20, green 140, blue 260 mod 255 = 5.
  EXPECT_EQ(GetPixel(frame, 8, 0), 0xFF148C05u);
  // Every line starts on the top row at a multiple of 16, and all of them
  // cross the centre.
  EXPECT_EQ(GetPixel(frame, 16, 0), testing::kWhite);
  EXPECT_EQ(GetPixel(frame, 15, 0), 0xFF148C05u);
  EXPECT_EQ(GetPixel(frame, 640, 360), testing::kWhite);
  EXPECT_EQ(GetPixel(VideoTestFrame(255), 8, 0), 0xFF000000u);
}

// Each preview picture is the next test picture after a JPEG round trip:
// close to it, opaque, and different from the one before.
TEST(PreviewFramesTest, VideoTestFramesMakeAJpegRoundTrip) {
  PreviewFrames frames;
  const FramePtr first = frames.Next(PreviewMode::kVideoTest);
  const FramePtr second = frames.Next(PreviewMode::kVideoTest);
  const Frame expected = VideoTestFrame(2);
  ASSERT_EQ(second->width, 1280);
  ASSERT_EQ(second->pixels.size(), expected.pixels.size());
  double difference = 0;
  for (size_t i = 0; i < expected.pixels.size(); i += 4) {
    ASSERT_EQ(second->pixels[i + 3], 255);
    for (int c = 0; c < 3; ++c) {
      difference += std::abs(second->pixels[i + c] - expected.pixels[i + c]);
    }
  }
  EXPECT_LT(difference / double(expected.pixels.size() / 4 * 3), 4.0);
  EXPECT_NE(GetPixel(*first, 3, 300), GetPixel(*second, 3, 300));
}

}  // namespace
}  // namespace solvanexus
