/*
 * Encodes a rectangle of a frame as a VideoPatch payload and decodes it back. The payload is a
 * 20-byte big-endian header (sequence, canvas width, canvas height, patch x, patch y) followed by
 * one JPEG. WritePatch checks the rectangle, crops and encodes it, then prefixes the header and
 * enforces the payload limit. ReadPatch first runs ValidatePatchHeader, so a wrong sequence or
 * canvas is rejected before any JPEG decoding. It then checks that the picture fits the canvas
 * from its offset, and returns it whole or pastes it into a copy of the previous frame.
 */
#include "video/update_patch.h"

#include <algorithm>
#include <stdexcept>

#include "base/byte_order.h"
#include "video/frame_rows.h"
#include "video/jpeg_codec.h"
#include "video/update_batch.h"

namespace solvanexus {

std::vector<uint8_t> WritePatch(const Frame& current, const TileRect& rect,
                                uint32_t sequence, uint32_t quality) {
  if (rect.width <= 0 || rect.height <= 0) {
    throw std::runtime_error("Empty patch");
  }
  // Bounds are written as subtractions so that x + width cannot overflow. For example, with a
  // 100-wide frame and a 30-wide rect, x may be at most 70.
  if (!IsValidFrame(current) || rect.x < 0 || rect.y < 0 ||
      rect.x > current.width - rect.width ||
      rect.y > current.height - rect.height) {
    throw std::runtime_error("Invalid region source");
  }
  // The encoder reads the quality from the frame it is given, and the
  // caller's frame is shared and immutable, so even a whole-canvas patch is
  // encoded from a copy carrying the lowered quality.
  Frame pixels;
  // The crop carries the lower of the two qualities, so a caller can reduce quality below the
  // frame's own setting but never raise it.
  CropFrameInto(pixels, current, rect, std::min(quality, current.jpeg_quality));
  const std::vector<uint8_t> jpeg = EncodeJpeg(pixels);
  std::vector<uint8_t> out;
  // The header is five 4-byte fields, filling kPatchHeaderSize.
  out.reserve(kPatchHeaderSize + jpeg.size());
  AppendBigEndian32(out, sequence);
  AppendBigEndian32(out, uint32_t(current.width));
  AppendBigEndian32(out, uint32_t(current.height));
  AppendBigEndian32(out, uint32_t(rect.x));
  AppendBigEndian32(out, uint32_t(rect.y));
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  // The limit applies to header plus JPEG together, and only after the whole payload has been
  // built.
  if (out.size() > kMaxUpdatePayload) {
    throw std::runtime_error("Update exceeds limit");
  }
  return out;
}

PatchHeader ValidatePatchHeader(std::span<const uint8_t> payload,
                                uint32_t expected_sequence) {
  // Using <= also rejects a header with no JPEG byte after it.
  if (payload.size() <= kPatchHeaderSize ||
      LoadBigEndian32(payload.data()) != expected_sequence) {
    throw std::runtime_error("Invalid update sequence");
  }
  const uint32_t width = LoadBigEndian32(payload.data() + 4);
  const uint32_t height = LoadBigEndian32(payload.data() + 8);
  const uint32_t x = LoadBigEndian32(payload.data() + 12);
  const uint32_t y = LoadBigEndian32(payload.data() + 16);
  // The offset must lie inside the canvas, which also keeps every field below the canvas size and
  // so safe to convert to int32.
  if (!IsValidCanvasSize(width, height) || x >= width || y >= height) {
    throw std::runtime_error("Invalid patch canvas");
  }
  return {expected_sequence, int32_t(width), int32_t(height), int32_t(x),
          int32_t(y)};
}

Frame ReadPatch(std::span<const uint8_t> payload, const Frame* previous,
                uint32_t expected_sequence) {
  const PatchHeader h = ValidatePatchHeader(payload, expected_sequence);
  Frame picture = DecodeJpeg(payload.subspan(kPatchHeaderSize), 0, 0);
  // The check uses subtraction because x < width is already known. On a 1280-wide canvas with x =
  // 1200, the picture may be at most 80 wide.
  if (h.width - h.x < picture.width || h.height - h.y < picture.height) {
    throw std::runtime_error("Patch exceeds canvas");
  }
  // A patch covering the whole canvas needs no base frame, so a first update can arrive without
  // one.
  if (h.x == 0 && h.y == 0 && picture.width == h.width &&
      picture.height == h.height) {
    return picture;
  }
  if (!previous || previous->width != h.width || previous->height != h.height ||
      !IsValidFrame(*previous)) {
    throw std::runtime_error("Patch needs matching base frame");
  }
  Frame frame = *previous;
  // The frame reports the patch's encoded size, not the base frame's.
  frame.encoded_bytes = picture.encoded_bytes;
  // Only the patch area is marked dirty, with far edges at x + width and y + height.
  frame.dirty = {{h.x, h.y, h.x + picture.width, h.y + picture.height}};
  CopyBlock(frame, h.x, h.y, picture, 0, 0, picture.width, picture.height);
  return frame;
}

}  // namespace solvanexus
