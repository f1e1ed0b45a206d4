/*
 * Copies pixel blocks between frames with one memcpy per row; CropFrameInto sizes the target to
 * the rectangle, then copies into it at (0, 0).
 */
#include "video/frame_rows.h"

#include <cstring>

namespace solvanexus {

void CropFrameInto(Frame& region, const Frame& source, const TileRect& rect,
                   uint32_t jpeg_quality) {
  region.width = rect.width;
  region.height = rect.height;
  region.jpeg_quality = jpeg_quality;
  // Shrinking a vector keeps its capacity, so later smaller crops reuse this allocation.
  region.pixels.resize(size_t(rect.width) * rect.height * 4);
  CopyBlock(region, 0, 0, source, rect.x, rect.y, rect.width, rect.height);
}

void CopyBlock(Frame& target, int x, int y, const Frame& source, int source_x,
               int source_y, int width, int height) {
  for (int row = 0; row < height; ++row) {
    std::memcpy(target.row(y + row) + size_t(x) * 4,
                source.row(source_y + row) + size_t(source_x) * 4,
                size_t(width) * 4);
  }
}

}  // namespace solvanexus
