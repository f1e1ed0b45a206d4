/*
 * Builds zeroed frames in a given memory resource, paints rectangles in one colour and checks
 * frame sizes against the canvas limits.
 */
#include "video/frame.h"

#include <cstring>
#include <memory>
#include <utility>

namespace solvanexus {

Frame NewFrame(int width, int height, std::pmr::memory_resource* memory) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  // Replaced, not assigned: an assigned buffer would be copied to the heap.
  PixelBuffer pixels(size_t(width) * height * 4, 0, memory);
  std::destroy_at(&frame.pixels);
  std::construct_at(&frame.pixels, std::move(pixels));
  return frame;
}

void FillRect(Frame& frame, const TileRect& rect, uint32_t bgra) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    // There is no bounds check, so the rectangle must lie inside the frame; x is scaled by 4 bytes
    // per pixel.
    uint8_t* pixel = frame.row(y) + size_t(rect.x) * 4;
    for (int x = 0; x < rect.width; ++x, pixel += 4) {
      std::memcpy(pixel, &bgra, 4);  // Little-endian: B, G, R, A.
    }
  }
}

// 3840 x 2160 passes at exactly the pixel limit, and so does 2160 x 3840. 3840 x 2161 fails the
// product test.
bool IsValidCanvasSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxCanvasSide &&
         height <= kMaxCanvasSide && width * height <= kMaxCanvasPixels;
}

bool IsValidFrame(const Frame& frame) {
  return IsValidCanvasSize(frame.width, frame.height) &&
         frame.pixels.size() == size_t(frame.width) * frame.height * 4;
}

}  // namespace solvanexus
