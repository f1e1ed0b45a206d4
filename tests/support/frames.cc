#include "support/frames.h"

#include <cstring>
#include <random>

namespace solvanexus::testing {

Frame NoiseFrame(int width, int height, uint32_t seed) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(size_t(width) * height * 4);
  AddNoise(frame, {0, 0, width, height}, seed);
  return frame;
}

void AddNoise(Frame& frame, const BoxRect& rect, uint32_t seed) {
  std::mt19937 random(seed);
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      const uint32_t value = random();
      std::memcpy(frame.row(y) + size_t(x) * 4, &value, 4);
    }
  }
}

}  // namespace solvanexus::testing
