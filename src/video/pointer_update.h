#ifndef SOLVANEXUS_VIDEO_POINTER_UPDATE_H_
#define SOLVANEXUS_VIDEO_POINTER_UPDATE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace solvanexus {

inline constexpr size_t kPointerHeaderSize = 44;
inline constexpr size_t kMaxPointerPayload = 70'000;
inline constexpr uint32_t kMaxPointerShapeSide = 128;

// The fields of one PointerUpdate payload. Position is in 0..65535 across
// the Host screen. Without a shape every shape field is zero and both byte
// buffers are empty.
struct PointerUpdate {
  bool visible = false;
  bool has_shape = false;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t screen_width = 0;
  uint32_t screen_height = 0;
  uint32_t shape_width = 0;
  uint32_t shape_height = 0;
  uint32_t hotspot_x = 0;
  uint32_t hotspot_y = 0;
  // 1 bit per pixel, rows bottom-up, each padded to 32 bits: the AND mask,
  // followed by the XOR mask when there is no colour image.
  std::vector<uint8_t> mask;
  // B, G, R, A pixels, rows bottom-up; empty for a monochrome shape.
  std::vector<uint8_t> colour;
};

// Mask bytes a shape of this size carries.
size_t PointerMaskBytes(uint32_t width, uint32_t height, bool colour);

// Checks and splits a PointerUpdate payload. Throws "Invalid pointer packet
// size", "Invalid pointer coordinates", "Unexpected pointer shape" or
// "Invalid pointer shape bounds".
PointerUpdate ReadPointerPayload(std::span<const uint8_t> payload);

// Serialises `update`; the byte buffers must have the sizes the shape needs.
std::vector<uint8_t> WritePointerPayload(const PointerUpdate& update);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_POINTER_UPDATE_H_
