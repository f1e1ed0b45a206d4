/*
 * Converts pointer updates to and from a byte payload: a 44-byte header of eleven big-endian
 * 32-bit fields, then the mask bytes, then the colour bytes. ReadPointerPayload checks the header
 * and the lengths before it copies the buffers. WritePointerPayload emits the same field order, so
 * its output reads back when the buffers have the sizes PointerMaskBytes gives.
 */
#include "video/pointer_update.h"

#include <stdexcept>

#include "base/byte_order.h"

namespace solvanexus {

size_t PointerMaskBytes(uint32_t width, uint32_t height, bool colour) {
  // A monochrome shape carries AND and XOR masks, a colour one only AND; rows pad to 32-bit words.
  // Example: 33x10 monochrome gives 20 rows * 2 words * 4 = 160 bytes.
  return size_t(colour ? height : 2 * height) * ((width + 31) / 32) * 4;
}

PointerUpdate ReadPointerPayload(std::span<const uint8_t> payload) {
  if (payload.size() < kPointerHeaderSize ||
      payload.size() > kMaxPointerPayload) {
    throw std::runtime_error("Invalid pointer packet size");
  }
  // Eleven fields of four bytes fill the 44-byte header, which the size check above guarantees is
  // present.
  uint32_t field[11];
  for (int i = 0; i < 11; ++i) {
    field[i] = LoadBigEndian32(payload.data() + i * 4);
  }
  const uint32_t flags = field[0];
  PointerUpdate update;
  update.x = field[1];
  update.y = field[2];
  update.screen_width = field[3];
  update.screen_height = field[4];
  // Flags allow only bit 0 (shape) and bit 1 (visible).
  if (flags > 3 || update.x > 65535 || update.y > 65535 ||
      update.screen_width == 0 || update.screen_width > 32768 ||
      update.screen_height == 0 || update.screen_height > 32768) {
    throw std::runtime_error("Invalid pointer coordinates");
  }
  update.visible = flags & 2;
  update.has_shape = flags & 1;
  const uint32_t width = field[5], height = field[6];
  const uint32_t hotspot_x = field[7], hotspot_y = field[8];
  const uint32_t mask_bytes = field[9], colour_bytes = field[10];
  // A shapeless update must be exactly the header with every shape field zero.
  if (!update.has_shape) {
    if (payload.size() != kPointerHeaderSize || width || height || hotspot_x ||
        hotspot_y || mask_bytes || colour_bytes) {
      throw std::runtime_error("Unexpected pointer shape");
    }
    return update;
  }
  // Short-circuiting bounds each side to 128 before width * height * 4 is computed, so it stays at
  // most 65,536. The exact total length leaves no trailing bytes.
  if (width < 1 || width > kMaxPointerShapeSide || height < 1 ||
      height > kMaxPointerShapeSide || hotspot_x >= width ||
      hotspot_y >= height ||
      (colour_bytes != 0 && colour_bytes != width * height * 4) ||
      mask_bytes != PointerMaskBytes(width, height, colour_bytes != 0) ||
      payload.size() != kPointerHeaderSize + mask_bytes + colour_bytes) {
    throw std::runtime_error("Invalid pointer shape bounds");
  }
  update.shape_width = width;
  update.shape_height = height;
  update.hotspot_x = hotspot_x;
  update.hotspot_y = hotspot_y;
  const uint8_t* mask = payload.data() + kPointerHeaderSize;
  update.mask.assign(mask, mask + mask_bytes);
  update.colour.assign(mask + mask_bytes, mask + mask_bytes + colour_bytes);
  return update;
}

std::vector<uint8_t> WritePointerPayload(const PointerUpdate& update) {
  std::vector<uint8_t> out;
  out.reserve(kPointerHeaderSize + update.mask.size() + update.colour.size());
  // Field order must match the reads in ReadPointerPayload.
  const uint32_t fields[] = {
      (update.has_shape ? 1u : 0u) | (update.visible ? 2u : 0u),
      update.x,
      update.y,
      update.screen_width,
      update.screen_height,
      update.shape_width,
      update.shape_height,
      update.hotspot_x,
      update.hotspot_y,
      uint32_t(update.mask.size()),
      uint32_t(update.colour.size())};
  for (uint32_t value : fields) AppendBigEndian32(out, value);
  out.insert(out.end(), update.mask.begin(), update.mask.end());
  out.insert(out.end(), update.colour.begin(), update.colour.end());
  return out;
}

}  // namespace solvanexus
