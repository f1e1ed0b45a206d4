#ifndef SOLVANEXUS_FUZZ_VIDEO_BASE_FRAME_H_
#define SOLVANEXUS_FUZZ_VIDEO_BASE_FRAME_H_

#include <cstdint>

#include "video/frame.h"

namespace solvanexus::fuzz {

// The previous frame the delta fuzzers decode against, and the frame their
// seeds were written from: 200 x 150 (two tile columns, two tile rows):
// stripes, a flat area and a smooth gradient, one per tile kind.
inline constexpr int kBaseWidth = 200;
inline constexpr int kBaseHeight = 150;

inline Frame BaseFrame() {
  Frame frame = NewFrame(kBaseWidth, kBaseHeight);
  for (int y = 0; y < kBaseHeight; ++y) {
    for (int x = 0; x < kBaseWidth; ++x) {
      uint8_t* p = frame.row(y) + size_t(x) * 4;
      if (y < 128 && x < 128) {
        p[0] = p[1] = p[2] = (x / 4 + y / 8) % 2 ? 0x20 : 0xF0;
      } else if (y < 128) {
        p[0] = p[1] = p[2] = 0xFF;
      } else {
        p[0] = uint8_t(x);
        p[1] = uint8_t(y + x / 2);
        p[2] = uint8_t(255 - y);
      }
      p[3] = 255;
    }
  }
  return frame;
}

}  // namespace solvanexus::fuzz

#endif  // SOLVANEXUS_FUZZ_VIDEO_BASE_FRAME_H_
