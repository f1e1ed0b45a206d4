#ifndef SOLVANEXUS_VIDEO_JPEG_CODEC_H_
#define SOLVANEXUS_VIDEO_JPEG_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "video/frame.h"

namespace solvanexus {

// A produced JPEG stream is strictly smaller than this, leaving room for the
// 20-byte patch header in an 8,000,000-byte packet.
inline constexpr size_t kJpegOutputLimit = 7'999'981;
// Accepted JPEG streams are 4 to kJpegInputLimit bytes.
inline constexpr size_t kJpegInputLimit = 8'000'000;

// Encodes the BGRX pixels of `frame` (alpha ignored) as a 4:2:0 JPEG at
// frame.jpeg_quality; if that is not below kJpegOutputLimit, tries again at
// min(quality, 80). Throws "JPEG initialization failed", "Invalid JPEG
// source", "JPEG subsampling failed", "Invalid JPEG quality", "JPEG
// compression failed" or "Frame exceeds size budget". Compressors are
// reused through a pool.
std::vector<uint8_t> EncodeJpeg(const Frame& frame);

// Checks the stream's structure (see CheckJpegStream), then decodes it into a
// new BGRA frame (alpha 255) whose encoded_bytes is data.size(). With a
// non-zero expected size the picture must have exactly that size; with 0 x 0
// any size within the canvas limits is accepted. Decoding stops on any
// decoder warning, at more than 64 progressive scans and beyond 64 MB of
// decoder memory. Throws the structural check's messages or "JPEG
// initialization failed", "Malformed JPEG header", "Invalid JPEG dimensions",
// "JPEG decode failed". Decompressors are reused through a pool and stay
// usable after a failure.
Frame DecodeJpeg(std::span<const uint8_t> data, int expected_width = 0,
                 int expected_height = 0);

// A JPEG coder other than TurboJPEG: the platform image library of the
// reference measurements. Used by one thread at a time.
class JpegBackend {
 public:
  virtual ~JpegBackend() = default;
  // The BGRX pixels of `frame` at `quality`.
  virtual std::vector<uint8_t> Encode(const Frame& frame, int quality) = 0;
  // A BGRA frame of any size (the caller checks it).
  virtual Frame Decode(std::span<const uint8_t> data) = 0;
};

// The reference path of the photo measurements: with a factory set,
// EncodeJpeg and DecodeJpeg of every thread go through the backend it makes
// (on first use, one per concurrent caller) instead of TurboJPEG, with the same
// budget and stream checks, and "Frame dimensions exceed budget" for a decoded
// size outside the budget or unlike the expected one; the backend's own
// failures pass through. Null restores TurboJPEG. Set it before any coding
// thread starts.
void UseReferenceJpeg(std::function<std::unique_ptr<JpegBackend>()> factory);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_JPEG_CODEC_H_
