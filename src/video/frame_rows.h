#ifndef SOLVANEXUS_VIDEO_FRAME_ROWS_H_
#define SOLVANEXUS_VIDEO_FRAME_ROWS_H_

#include <cstdint>

#include "video/frame.h"

namespace solvanexus {

// Row copies between frames. Callers have checked that every rectangle lies
// inside its frame.

// Makes `region` a frame of rect's size holding those pixels of `source`,
// with the given jpeg_quality. Reuses region's pixel buffer, so a scratch
// frame kept across calls costs no allocation.
void CropFrameInto(Frame& region, const Frame& source, const TileRect& rect,
                   uint32_t jpeg_quality);

// Copies the width x height block at (source_x, source_y) of `source` to
// (x, y) of `target`. `source` and `target` must be different frames.
void CopyBlock(Frame& target, int x, int y, const Frame& source, int source_x,
               int source_y, int width, int height);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_FRAME_ROWS_H_
