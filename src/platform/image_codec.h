#ifndef SOLVANEXUS_PLATFORM_IMAGE_CODEC_H_
#define SOLVANEXUS_PLATFORM_IMAGE_CODEC_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "video/jpeg_codec.h"

namespace solvanexus {

// A picture decoded by the platform: B, G, R, A bytes, rows top-down,
// stride width × 4.
struct PlatformImage {
  int width = 0;
  int height = 0;
  PixelBuffer pixels;
};

// The platform's image library: the reference JPEG path of the photo
// measurements and the local preview round trip. Works without a display.
// One object per thread; the calls are not thread-safe. Any thread may make
// the first one, also a worker that ends before the program does.
class ImageCodec {
 public:
  virtual ~ImageCodec() = default;

  // Encodes packed B, G, R, X rows (alpha ignored) as a baseline JPEG at
  // `quality` (1 to 100). Throws "JPEG stream failed" (no output buffer),
  // "JPEG encode failed".
  virtual std::vector<std::uint8_t> EncodeJpeg(
      std::span<const std::uint8_t> bgrx, int width, int height,
      int quality) = 0;

  // Decodes any picture format the library reads (callers check the stream
  // first). Throws "Decode allocation failed" (no input buffer), "Malformed
  // JPEG" (the library cannot read it), "Decode pixels failed" (no pixel
  // buffer of the picture's size).
  virtual PlatformImage Decode(std::span<const std::uint8_t> data) = 0;
};

// This platform's image library (Qt's image I/O on Linux, TurboJPEG and
// libspng on Windows).
std::unique_ptr<ImageCodec> CreateImageCodec();

// The reference JPEG path (see UseReferenceJpeg) over this platform's
// image library.
std::unique_ptr<JpegBackend> CreateReferenceJpeg();

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_IMAGE_CODEC_H_
