#ifndef SOLVANEXUS_PLATFORM_PREVIEW_FRAMES_H_
#define SOLVANEXUS_PLATFORM_PREVIEW_FRAMES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/image_codec.h"
#include "platform/screen_capturer.h"
#include "video/frame.h"

namespace solvanexus {

// What the local preview shows.
enum class PreviewMode : uint8_t {
  kVideoTest,  // "Тест видео": the moving test picture.
  kMyScreen,   // "Мой экран": this computer's primary screen.
};

// JPEG quality of the preview's round trip.
inline constexpr int kPreviewJpegQuality = 92;

// The `n`-th test picture (n = 1, 2, …): 1280 × 720 pixels of red n mod
// 255, green 7n mod 255, blue 13n mod 255, crossed by white 1-pixel lines
// from (x, 0) to (1280 − x, 720) for x = 0, 16, 32, … below 1280.
Frame VideoTestFrame(uint64_t n);

// The local preview's pictures, each passed through a JPEG encode and
// decode at quality 92 so that the preview shows what a partner would see.
// Belongs to one thread (the preview worker's): the image library and the
// capturer are made there, on first use.
class PreviewFrames {
 public:
  using CapturerFactory = std::function<std::unique_ptr<ScreenCapturer>()>;

  // `make_capturer` gives the screen for my-screen mode (default: the
  // primary screen).
  explicit PreviewFrames(CapturerFactory make_capturer = {});

  // The next picture. Throws the capture's and the image library's errors.
  FramePtr Next(PreviewMode mode);

  // `frame` through the JPEG encode and decode. Throws the image library's
  // errors, and "Pixel buffer size mismatch" when the decoded picture is not
  // the size of `frame`.
  FramePtr RoundTrip(const Frame& frame);
  // The size of the JPEG stream of the last round trip.
  size_t last_jpeg_bytes() const { return last_jpeg_bytes_; }

 private:
  CapturerFactory make_capturer_;
  std::unique_ptr<ScreenCapturer> capturer_;
  std::unique_ptr<ImageCodec> codec_;
  uint64_t test_frames_ = 0;
  size_t last_jpeg_bytes_ = 0;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_PREVIEW_FRAMES_H_
