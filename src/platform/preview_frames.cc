/*
 * Produces preview frames, either a synthetic test pattern or a fresh screen capture. Each frame
 * goes through a JPEG encode and decode at preview quality, so the preview shows the compression's
 * effect, and the encoded size is recorded. The capturer and the codec are created on first use
 * and reused afterwards.
 */
#include "platform/preview_frames.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace solvanexus {
namespace {

constexpr int kTestWidth = 1280;
constexpr int kTestHeight = 720;
constexpr int kLineSpacing = 16;

void DrawWhiteLine(Frame& frame, int x0, int y0, int x1, int y1) {
  // Steps along the longer axis so successive points touch; from (0,0) to (1280,720), steps is
  // 1280 and y advances 720·i/1280.
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= steps; ++i) {
    const int x = x0 + (x1 - x0) * i / std::max(steps, 1);
    const int y = y0 + (y1 - y0) * i / std::max(steps, 1);
    if (x < 0 || x >= frame.width || y < 0 || y >= frame.height) continue;
    std::fill_n(frame.row(y) + size_t(x) * 4, 4, uint8_t{255});
  }
}

}  // namespace

Frame VideoTestFrame(uint64_t n) {
  Frame frame = NewFrame(kTestWidth, kTestHeight);
  // The fill colour changes with the frame count: n = 1 gives 13, 7, 1.
  const uint8_t pixel[4] = {uint8_t(13 * n % 255), uint8_t(7 * n % 255),
                            uint8_t(n % 255), 255};
  for (size_t i = 0; i < frame.pixels.size(); i += 4) {
    std::copy_n(pixel, 4, &frame.pixels[i]);
  }
  // Lines run from (x,0) to (1280−x,720) every 16 pixels, forming crossing diagonals.
  for (int x = 0; x < kTestWidth; x += kLineSpacing) {
    DrawWhiteLine(frame, x, 0, kTestWidth - x, kTestHeight);
  }
  return frame;
}

PreviewFrames::PreviewFrames(CapturerFactory make_capturer)
    : make_capturer_(std::move(make_capturer)) {}

FramePtr PreviewFrames::Next(PreviewMode mode) {
  if (mode == PreviewMode::kVideoTest) {
    return RoundTrip(VideoTestFrame(++test_frames_));
  }
  if (!capturer_) {
    capturer_ = make_capturer_ ? make_capturer_() : MakeScreenCapturer();
  }
  return RoundTrip(*capturer_->CapturePlain(QualityPreset::kHigh));
}

FramePtr PreviewFrames::RoundTrip(const Frame& frame) {
  if (!codec_) codec_ = CreateImageCodec();
  const std::vector<uint8_t> jpeg = codec_->EncodeJpeg(
      frame.pixels, frame.width, frame.height, kPreviewJpegQuality);
  last_jpeg_bytes_ = jpeg.size();
  PlatformImage image = codec_->Decode(jpeg);
  if (image.width != frame.width || image.height != frame.height ||
      image.pixels.size() != frame.pixels.size()) {
    throw std::runtime_error("Pixel buffer size mismatch");
  }
  Frame decoded = NewFrame(image.width, image.height);
  decoded.pixels = std::move(image.pixels);
  // JPEG carries no alpha, so every pixel is made opaque.
  for (size_t i = 3; i < decoded.pixels.size(); i += 4) {
    decoded.pixels[i] = 255;
  }
  return std::make_shared<const Frame>(std::move(decoded));
}

}  // namespace solvanexus
