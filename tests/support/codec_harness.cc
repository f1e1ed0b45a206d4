#include "support/codec_harness.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace solvanexus::testing {
namespace {

Frame Blank(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(size_t(width) * height * 4, 255);
  return frame;
}

uint8_t Clamp(double value) {
  return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
}

}  // namespace

Frame SolidFrame(int width, int height, uint32_t bgra) {
  Frame frame = Blank(width, height);
  for (size_t i = 0; i < frame.pixels.size(); i += 4) {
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
      if (random() % 9 == 0) continue;  // A space.
      const int strokes = 2 + int(random() % 3);
      for (int s = 0; s < strokes; ++s) {
        const bool vertical = random() % 2;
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
      for (int x = width - 1; x > 0; --x) {
        if (GetPixel(frame, x - 1, y) == 0xFF202020 &&
            GetPixel(frame, x, y) == 0xFFF4F2F0) {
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
    const uint32_t color = uint32_t(i % colors) * 0x010303 + 0x102030;
    SetPixel(frame, i % width, i / width, 0xFF000000 | (color & 0xFFFFFF));
  }
  return frame;
}

Frame PhotoFrame(int width, int height, uint32_t seed) {
  Frame frame = Blank(width, height);
  const double phase = seed * 0.7;
  for (int y = 0; y < height; ++y) {
    uint8_t* pixel = frame.row(y);
    for (int x = 0; x < width; ++x, pixel += 4) {
      const double u = double(x) / width;
      const double v = double(y) / height;
      pixel[0] = Clamp(128 + 90 * std::sin(6 * u + phase) * std::cos(4 * v));
      pixel[1] = Clamp(60 + 140 * v + 20 * std::sin(17 * u * v + phase));
      pixel[2] = Clamp(200 * u + 40 * std::cos(9 * v - phase));
    }
  }
  return frame;
}

Frame NoiseFrame(int width, int height, uint32_t seed) {
  Frame frame = Blank(width, height);
  std::mt19937 random(seed);
  for (size_t i = 0; i < frame.pixels.size(); i += 4) {
    const uint32_t value = random();
    std::memcpy(&frame.pixels[i], &value, 3);
  }
  return frame;
}

void SetPixel(Frame& frame, int x, int y, uint32_t bgra) {
  std::memcpy(frame.row(y) + size_t(x) * 4, &bgra, 4);
}

uint32_t GetPixel(const Frame& frame, int x, int y) {
  uint32_t bgra;
  std::memcpy(&bgra, frame.row(y) + size_t(x) * 4, 4);
  return bgra;
}

double Psnr(const Frame& a, const Frame& b) {
  double squared = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.pixels[i]) - b.pixels[i];
    squared += d * d;
  }
  if (squared == 0) return std::numeric_limits<double>::infinity();
  const double mse = squared / (a.pixels.size() / 4 * 3);
  return 10 * std::log10(255.0 * 255.0 / mse);
}

std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  ADD_FAILURE() << "no error thrown";
  return "";
}

Bytes ExpectRoundTrip(const Codec& codec, const Frame& source,
                      double min_psnr) {
  Bytes encoded = codec.encode(source);
  EXPECT_FALSE(encoded.empty());
  const Frame decoded = codec.decode(encoded, source.width, source.height);
  EXPECT_EQ(decoded.width, source.width);
  EXPECT_EQ(decoded.height, source.height);
  if (decoded.pixels.size() != source.pixels.size()) {
    ADD_FAILURE() << "decoded buffer has the wrong size";
  } else if (min_psnr == kExact) {
    EXPECT_TRUE(decoded.pixels == source.pixels) << "pixels differ";
  } else {
    EXPECT_GE(Psnr(decoded, source), min_psnr);
    for (size_t i = 3; i < decoded.pixels.size(); i += 4) {
      if (decoded.pixels[i] != 255) {
        ADD_FAILURE() << "decoded alpha is not 255";
        break;
      }
    }
  }
  return encoded;
}

}  // namespace solvanexus::testing
