#ifndef SOLVANEXUS_VIDEO_JPEG_STRUCTURE_H_
#define SOLVANEXUS_VIDEO_JPEG_STRUCTURE_H_

#include <cstdint>
#include <span>

namespace solvanexus {

struct JpegSize {
  int width = 0;
  int height = 0;
};

// Validates a received JPEG stream by its segment headers alone, before any
// decoder sees it: 4 to 8,000,000 bytes starting with SOI, well-formed
// segments up to the first baseline, extended or progressive frame header
// (SOF0/1/2), whose size must lie within the canvas limits and equal the
// expected size when that is not 0 x 0. Returns the announced size. Throws
// "Invalid JPEG frame", "Unsupported JPEG frame", "Invalid JPEG marker",
// "Truncated JPEG marker", "JPEG dimensions missing", "Truncated JPEG
// length", "Invalid JPEG segment", "Invalid JPEG SOF", "JPEG dimensions
// exceed budget" or "JPEG region dimensions mismatch". Never touches
// entropy-coded data.
JpegSize CheckJpegStream(std::span<const uint8_t> data, int expected_width,
                         int expected_height);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_JPEG_STRUCTURE_H_
