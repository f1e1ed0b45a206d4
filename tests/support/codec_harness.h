#ifndef SOLVANEXUS_TESTS_SUPPORT_CODEC_HARNESS_H_
#define SOLVANEXUS_TESTS_SUPPORT_CODEC_HARNESS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "video/frame.h"

namespace solvanexus::testing {

using Bytes = std::vector<uint8_t>;

// Synthetic pictures (BGRA, alpha 255 unless stated). Deterministic for a
// given seed.
Frame SolidFrame(int width, int height, uint32_t bgra = 0xFF336699);
// Anti-aliased "text": dark strokes on a light background with `shades`
// intermediate edge colours (0 gives exactly two colours).
Frame TextFrame(int width, int height, int shades = 0, uint32_t seed = 1);
// Exactly `colors` distinct colours (1 to width * height).
Frame ColorCountFrame(int width, int height, int colors);
// Smooth, photograph-like gradients and waves.
Frame PhotoFrame(int width, int height, uint32_t seed = 1);
// Independent random bytes per channel: the worst case for every codec.
Frame NoiseFrame(int width, int height, uint32_t seed = 1);

void SetPixel(Frame& frame, int x, int y, uint32_t bgra);
uint32_t GetPixel(const Frame& frame, int x, int y);

// Peak signal-to-noise ratio over the blue, green and red channels of two
// frames of one size; infinity when they are equal.
double Psnr(const Frame& a, const Frame& b);

// The message of the std::runtime_error that `fn` throws, or "" with a test
// failure when it returns normally.
std::string ErrorOf(const std::function<void()>& fn);

// One codec under test: how to encode a picture and decode the bytes back
// at a given size.
struct Codec {
  std::function<Bytes(const Frame&)> encode;
  std::function<Frame(std::span<const uint8_t>, int width, int height)> decode;
};

// Lossless round trips compare every pixel, alpha included.
inline constexpr double kExact = 0;

// Encodes `source`, decodes the result at the source's size and checks the
// decoded frame: same size, encoded_bytes left to the caller, and pixels
// equal (min_psnr == kExact) or at least min_psnr dB close. Returns the
// encoded bytes.
Bytes ExpectRoundTrip(const Codec& codec, const Frame& source,
                      double min_psnr = kExact);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_CODEC_HARNESS_H_
