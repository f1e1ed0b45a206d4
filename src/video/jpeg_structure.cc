/*
 * Walks the stream's marker segments from just after SOI, hopping over each by its declared
 * length, until the first SOF0, SOF1 or SOF2 segment. That segment's height and width are the
 * result, once they pass the canvas limits and, when an expected size is given, match it. Any
 * malformed or missing segment ends the walk with Fail.
 */
#include "video/jpeg_structure.h"

#include <stdexcept>

#include "base/byte_order.h"
#include "base/fail.h"
#include "video/frame.h"

namespace solvanexus {
namespace {

constexpr size_t kMinStream = 4;
constexpr size_t kMaxStream = 8'000'000;

bool IsCheckedFrameHeader(uint8_t marker) {
  // Baseline, extended sequential and progressive Huffman-coded frames.
  return marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
}

}  // namespace

JpegSize CheckJpegStream(std::span<const uint8_t> data, int expected_width,
                         int expected_height) {
  const size_t size = data.size();
  if (size < kMinStream || size > kMaxStream || data[0] != 0xFF ||
      data[1] != 0xD8) {
    Fail("Invalid JPEG frame");
  }
  // Position 2 is just past SOI, where the first marker is expected.
  size_t position = 2;
  while (true) {
    if (size - position < 4) Fail("Unsupported JPEG frame");
    // A segment starts with 0xFF; the following line skips a run of 0xFF fill bytes before the
    // marker code.
    if (data[position] != 0xFF) Fail("Invalid JPEG marker");
    while (position < size && data[position] == 0xFF) ++position;
    if (position == size) Fail("Truncated JPEG marker");
    const uint8_t marker = data[position++];
    // Reaching start-of-scan or end-of-image before a frame header means the stream never
    // announced a size.
    if (marker == 0xDA || marker == 0xD9) Fail("JPEG dimensions missing");
    if (size - position < 2) Fail("Truncated JPEG length");
    const size_t length = LoadBigEndian16(&data[position]);
    // The big-endian length counts its own two bytes, so 2 is an empty segment, and position +
    // length lands on the next marker.
    if (length < 2 || length > size - position) Fail("Invalid JPEG segment");
    if (!IsCheckedFrameHeader(marker)) {
      position += length;
      continue;
    }
    // Length, sample precision, height, width.
    if (length < 8) Fail("Invalid JPEG SOF");
    // After the 2 length bytes and 1 precision byte come height then width; bytes 00 11 08 01 E0
    // 02 80 give height 480, width 640.
    const JpegSize picture{LoadBigEndian16(&data[position + 5]),
                           LoadBigEndian16(&data[position + 3])};
    if (!IsValidCanvasSize(picture.width, picture.height)) {
      Fail("JPEG dimensions exceed budget");
    }
    if ((expected_width != 0 || expected_height != 0) &&
        (picture.width != expected_width ||
         picture.height != expected_height)) {
      Fail("JPEG region dimensions mismatch");
    }
    return picture;
  }
}

}  // namespace solvanexus
