/*
 * Composes test screens on BGRA frames: filling rectangles pixel by pixel through SetPixel, and
 * pasting or comparing rows through Frame::row.
 */
#include "support/frame_fixtures.h"

#include <cstring>

namespace solvanexus::testing {

void FillRect(Frame& frame, const TileRect& rect, uint32_t bgra) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      SetPixel(frame, x, y, bgra);
    }
  }
}

void Paste(Frame& frame, int x, int y, const Frame& picture) {
  for (int row = 0; row < picture.height; ++row) {
    // Each row is copied whole as width * 4 bytes with no clipping, so the picture must fit inside
    // the frame at (x, y).
    std::memcpy(frame.row(y + row) + size_t(x) * 4, picture.row(row),
                size_t(picture.width) * 4);
  }
}

bool SamePixels(const Frame& a, const Frame& b, const TileRect& rect) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    // Compares only the rect's columns of each row; a nonzero memcmp result means the rows differ.
    if (std::memcmp(a.row(y) + size_t(rect.x) * 4,
                    b.row(y) + size_t(rect.x) * 4, size_t(rect.width) * 4)) {
      return false;
    }
  }
  return true;
}

}  // namespace solvanexus::testing
