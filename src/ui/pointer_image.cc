/*
 * Turns a pointer icon's mask and optional BGRA colour rows, both stored bottom-up, into a
 * top-first premultiplied QImage. Each pixel comes either from its colour and alpha or from its
 * AND and XOR mask bits.
 */
#include "ui/pointer_image.h"

#include <cstddef>

namespace solvanexus {
namespace {

bool MaskBit(const PointerIcon& icon, uint32_t row, uint32_t x) {
  // Mask rows are padded to whole 32-bit words, and the leftmost pixel sits in each byte's top
  // bit. A width of 20 gives (20 + 31) / 32 * 4 = 4 bytes per row.
  const size_t stride = (size_t(icon.width) + 31) / 32 * 4;
  return (icon.mask[row * stride + x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace

QImage PointerIconImage(const PointerIcon& icon) {
  QImage image(int(icon.width), int(icon.height),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const uint32_t h = icon.height;
  const bool colour = !icon.colour.empty();
  bool any_alpha = false;
  // Checks every fourth byte, the alpha of each BGRA pixel, so an icon whose alpha is all zero
  // falls back to the AND mask for transparency.
  for (size_t i = 3; i < icon.colour.size(); i += 4) {
    any_alpha = any_alpha || icon.colour[i] != 0;
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t stored = h - 1 - y;  // Rows are stored bottom-up.
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
    for (uint32_t x = 0; x < icon.width; ++x) {
      const bool and_bit = MaskBit(icon, stored, x);
      if (colour) {
        const uint8_t* p = &icon.colour[(size_t(stored) * icon.width + x) * 4];
        const int alpha = any_alpha ? p[3] : (and_bit ? 0 : 255);
        out[x] = qPremultiply(qRgba(p[2], p[1], p[0], alpha));
        continue;
      }
      // In a monochrome icon the XOR rows follow the h AND rows in the same mask.
      const bool xor_bit = MaskBit(icon, stored + h, x);
      if (and_bit && !xor_bit) continue;
      out[x] = (!and_bit && xor_bit) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
  }
  return image;
}

}  // namespace solvanexus
