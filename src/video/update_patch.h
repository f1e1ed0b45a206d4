#ifndef SOLVANEXUS_VIDEO_UPDATE_PATCH_H_
#define SOLVANEXUS_VIDEO_UPDATE_PATCH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "video/frame.h"

namespace solvanexus {

inline constexpr size_t kPatchHeaderSize = 20;

struct PatchHeader {
  uint32_t sequence = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// Host: a VideoPatch of `rect` of `current` coded as one JPEG at
// min(quality, current.jpeg_quality). Throws "Empty patch", "Invalid region
// source" (rect outside the frame), "Update exceeds limit" and the JPEG
// encoder's messages.
std::vector<uint8_t> WritePatch(const Frame& current, const TileRect& rect,
                                uint32_t sequence, uint32_t quality);

// Viewer: checks the patch header ("Invalid update sequence", "Invalid patch
// canvas") without decoding the picture.
PatchHeader ValidatePatchHeader(std::span<const uint8_t> payload,
                                uint32_t expected_sequence);

// Viewer: decodes a VideoPatch. A patch covering the whole canvas is a
// complete picture; any other is applied to a deep copy of `previous`, which
// must have the canvas size. `previous` is never modified.
Frame ReadPatch(std::span<const uint8_t> payload, const Frame* previous,
                uint32_t expected_sequence);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_UPDATE_PATCH_H_
