#include "support/frame_fixtures.h"

#include <cmath>
#include <cstring>

namespace solvanexus::testing {
namespace {

uint32_t Mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7FEB352D;
  value ^= value >> 15;
  value *= 0x846CA68B;
  value ^= value >> 16;
  return value;
}

}  // namespace

Frame SolidFrame(int width, int height, uint32_t colour) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(size_t(width) * height * 4);
  FillRect(frame, {0, 0, width, height}, colour);
  return frame;
}

uint32_t PixelAt(const Frame& frame, int x, int y) {
  uint32_t value;
  std::memcpy(&value, frame.row(y) + size_t(x) * 4, 4);
  return value;
}

void SetPixel(Frame& frame, int x, int y, uint32_t colour) {
  std::memcpy(frame.row(y) + size_t(x) * 4, &colour, 4);
}

void FillRect(Frame& frame, const TileRect& rect, uint32_t colour) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      SetPixel(frame, x, y, colour);
    }
  }
}

void PaintNoise(Frame& frame, const TileRect& rect, uint32_t seed) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      SetPixel(frame, x, y, 0xFF000000 | Mix(seed ^ (y * 7919u + x)));
    }
  }
}

void PaintPhoto(Frame& frame, const TileRect& rect, uint32_t seed) {
  const double phase = (seed % 97) * 0.1;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      const double v = std::sin(x * 0.031 + phase) * std::cos(y * 0.027);
      const int jitter = int(Mix(seed + y * 131u + x) % 7);
      const uint32_t r = uint32_t(128 + 100 * v) + jitter;
      const uint32_t g = uint32_t(120 + x % 97) + jitter;
      const uint32_t b = uint32_t(90 + y % 113) + jitter;
      SetPixel(frame, x, y, 0xFF000000 | r << 16 | g << 8 | b);
    }
  }
}

void PaintText(Frame& frame, const TileRect& rect, uint32_t ink,
               uint32_t seed) {
  for (int line = rect.y; line + 12 <= rect.y + rect.height; line += 16) {
    for (int cell = rect.x; cell + 7 <= rect.x + rect.width; cell += 8) {
      const uint32_t glyph = Mix(seed ^ (line * 4099u + cell));
      if (glyph % 6 == 0) continue;  // A space.
      for (int bit = 0; bit < 7 * 12; ++bit) {
        if (Mix(glyph + bit) % 3 == 0) {
          SetPixel(frame, cell + bit % 7, line + bit / 7, ink);
        }
      }
    }
  }
}

void PaintDistinctColours(Frame& frame, const TileRect& rect, int count) {
  int i = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x, ++i) {
      const uint32_t n = uint32_t(i % count);
      SetPixel(frame, x, y, 0xFF000000 | (n * 40503u & 0xFFFFFF));
    }
  }
}

bool SamePixels(const Frame& a, const Frame& b, const TileRect& rect) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    if (std::memcmp(a.row(y) + size_t(rect.x) * 4,
                    b.row(y) + size_t(rect.x) * 4, size_t(rect.width) * 4)) {
      return false;
    }
  }
  return true;
}

}  // namespace solvanexus::testing
