#ifndef SOLVANEXUS_VIDEO_FRAME_H_
#define SOLVANEXUS_VIDEO_FRAME_H_

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

namespace solvanexus {

// Canvas limits shared by capture, encoder and decoder.
inline constexpr int kMaxCanvasSide = 3840;
inline constexpr int64_t kMaxCanvasPixels = 8'294'400;  // 3840 x 2160.
inline constexpr int kTileSize = 128;
inline constexpr int kMaxDamageRects = 576;

// Edges left/top inclusive, right/bottom exclusive.
struct BoxRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const BoxRect&, const BoxRect&) = default;
};

struct TileRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const TileRect&, const TileRect&) = default;
};

// Pixel memory. A frame's pixels normally live on the heap; the screen
// capturer places its own in memory the display server writes to directly.
// A copy of a frame's pixels always goes to the heap.
using PixelBuffer = std::pmr::vector<uint8_t>;

// One picture: BGRA pixels, rows top-down, stride = width * 4. Once a frame
// is published (shared as FramePtr) it is never modified again; a decoded
// delta starts as a deep copy of its base.
struct Frame {
  // Viewer: the areas the producing update changed; empty after a keyframe.
  std::vector<BoxRect> dirty;
  // Viewer: running count of decoded frames (1 = first since reset).
  uint64_t frame_number = 0;
  // Viewer: steady-clock microseconds at publication.
  uint64_t received_us = 0;
  int32_t width = 1280;
  int32_t height = 720;
  PixelBuffer pixels;
  // Viewer: size of the encoded update this frame was decoded from.
  uint64_t encoded_bytes = 0;
  // JPEG quality for lossy regions of this frame, 1 to 100.
  uint32_t jpeg_quality = 92;

  uint8_t* row(int y) { return pixels.data() + size_t(y) * width * 4; }
  const uint8_t* row(int y) const {
    return pixels.data() + size_t(y) * width * 4;
  }
};

using FramePtr = std::shared_ptr<const Frame>;

// A frame of `width` x `height` pixels with every byte zero, its pixels
// taken from `memory`.
Frame NewFrame(
    int width, int height,
    std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// Sets every pixel of `rect` (inside the frame) to `bgra` (B in the low byte).
void FillRect(Frame& frame, const TileRect& rect, uint32_t bgra);

// True when width and height are within the canvas limits.
bool IsValidCanvasSize(int64_t width, int64_t height);

// True when the size is valid and the pixel buffer holds exactly
// width * height pixels.
bool IsValidFrame(const Frame& frame);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_FRAME_H_
