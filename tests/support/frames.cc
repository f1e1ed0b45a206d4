/*
 * Generates deterministic synthetic BGRA pictures for codec tests and gives direct pixel access.
 * Each generator starts from Blank, where every byte is 255, and writes the colour channels either
 * through SetPixel or through a row pointer from Frame::row at 4 bytes per pixel. Random content
 * comes from a std::mt19937 seeded by the caller, so equal seeds always give equal frames.
 * TextFrame reads back its own strokes with GetPixel, so it depends on SetPixel and GetPixel using
 * the same byte layout.
 */
#include "support/frames.h"

#include <cmath>
#include <cstring>
#include <random>

namespace solvanexus::testing {
namespace {

Frame Blank(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  // Every byte 255 gives alpha 255 to generators that write only the first three channels of each
  // pixel.
  frame.pixels.assign(size_t(width) * height * 4, 255);
  return frame;
}

uint8_t Clamp(double value) {
  // Clamps before rounding, so -3.2 becomes 0 and 255.6 becomes 255.
  return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
}

}  // namespace

Frame SolidFrame(int width, int height, uint32_t bgra) {
  Frame frame = Blank(width, height);
  for (size_t i = 0; i < frame.pixels.size(); i += 4) {
    // memcpy stores the uint32 in host byte order; on a little-endian machine its low byte lands
    // first, in the pixel's channel 0.
    std::memcpy(&frame.pixels[i], &bgra, 4);
  }
  return frame;
}

Frame TextFrame(int width, int height, int shades, uint32_t seed) {
  Frame frame = SolidFrame(width, height, 0xFFF4F2F0);
  std::mt19937 random(seed);
  // Glyph cells of 7 x 12 pixels with 2 to 4 strokes each, on lines that
  // leave some blank rows, as a paragraph of small text would.
  for (int top = 2; top + 12 <= height; top += 16) {
    for (int left = 1; left + 7 <= width; left += 8) {
      // About one cell in nine is skipped and left as background.
      if (random() % 9 == 0) continue;  // A space.
      const int strokes = 2 + int(random() % 3);
      for (int s = 0; s < strokes; ++s) {
        const bool vertical = random() % 2;
        // Vertical strokes start within 0..5 columns and 0..3 rows of the cell and run 5 to 11
        // pixels; horizontal ones start within 0..2 columns and 0..10 rows and run 3 to 6 pixels;
        // stroke ends can leave the cell, and the check below only guards the frame edge.
        const int x0 = left + int(random() % (vertical ? 6 : 3));
        const int y0 = top + int(random() % (vertical ? 4 : 11));
        const int length =
            vertical ? 5 + int(random() % 7) : 3 + int(random() % 4);
        for (int i = 0; i < length; ++i) {
          const int x = vertical ? x0 : x0 + i;
          const int y = vertical ? y0 + i : y0;
          if (x < width && y < height) SetPixel(frame, x, y, 0xFF202020);
        }
      }
    }
  }
  if (shades > 0) {
    // Soften stroke edges: a background pixel right of a stroke pixel gets
    // one of `shades` greys.
    for (int y = 0; y < height; ++y) {
      // x stops at 1 because column 0 has no left neighbour to test.
      for (int x = width - 1; x > 0; --x) {
        if (GetPixel(frame, x - 1, y) == 0xFF202020 &&
            GetPixel(frame, x, y) == 0xFFF4F2F0) {
          // (x * 7 + y) % shades is taken before * 8: with shades = 3, x = 5 and y = 2, 37 % 3 = 1
          // gives grey 0x40 + 8 = 0x48.
          const uint8_t grey = uint8_t(0x40 + (x * 7 + y) % shades * 8);
          SetPixel(frame, x, y, 0xFF000000u | grey << 16 | grey << 8 | grey);
        }
      }
    }
  }
  return frame;
}

Frame ColorCountFrame(int width, int height, int colors) {
  Frame frame = Blank(width, height);
  for (int i = 0; i < width * height; ++i) {
    // Colour index i % colors repeats in row-major order, so with colors = 3 the pixels cycle
    // through three values along each row and across rows.
    const uint32_t color = uint32_t(i % colors) * 0x010303 + 0x102030;
    SetPixel(frame, i % width, i / width, 0xFF000000 | (color & 0xFFFFFF));
  }
  return frame;
}

Frame PhotoFrame(int width, int height, uint32_t seed) {
  Frame frame = Blank(width, height);
  // The seed shifts the phase of every wave, so different seeds give different pictures; u and v
  // run from 0 up to just below 1 across the frame.
  const double phase = seed * 0.7;
  for (int y = 0; y < height; ++y) {
    uint8_t* pixel = frame.row(y);
    for (int x = 0; x < width; ++x, pixel += 4) {
      const double u = double(x) / width;
      const double v = double(y) / height;
      // Only channels 0 to 2 are written; alpha keeps the 255 from Blank.
      pixel[0] = Clamp(128 + 90 * std::sin(6 * u + phase) * std::cos(4 * v));
      pixel[1] = Clamp(60 + 140 * v + 20 * std::sin(17 * u * v + phase));
      pixel[2] = Clamp(200 * u + 40 * std::cos(9 * v - phase));
    }
  }
  return frame;
}

Frame NoiseFrame(int width, int height, uint32_t seed, NoiseAlpha alpha) {
  Frame frame = Blank(width, height);
  AddNoise(frame, {0, 0, width, height}, seed, alpha);
  return frame;
}

void AddNoise(Frame& frame, const BoxRect& rect, uint32_t seed,
              NoiseAlpha alpha) {
  std::mt19937 random(seed);
  // kOpaque copies only 3 bytes of each random word, leaving the pixel's alpha as it was; kRandom
  // overwrites alpha too. The rect is half-open: rows top to bottom - 1, columns left to right -
  // 1.
  const size_t bytes = alpha == NoiseAlpha::kRandom ? 4 : 3;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      const uint32_t value = random();
      // One generator call per pixel in row order, so a seed and rect always yield the same
      // pixels.
      std::memcpy(frame.row(y) + size_t(x) * 4, &value, bytes);
    }
  }
}

void SetPixel(Frame& frame, int x, int y, uint32_t bgra) {
  // No bounds check is made; x and y must lie inside the frame.
  std::memcpy(frame.row(y) + size_t(x) * 4, &bgra, 4);
}

uint32_t GetPixel(const Frame& frame, int x, int y) {
  uint32_t bgra;
  std::memcpy(&bgra, frame.row(y) + size_t(x) * 4, 4);
  return bgra;
}

void Paste(Frame& frame, int x, int y, const Frame& picture) {
  for (int row = 0; row < picture.height; ++row) {
    std::memcpy(frame.row(y + row) + size_t(x) * 4, picture.row(row),
                size_t(picture.width) * 4);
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
