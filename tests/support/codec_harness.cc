#include "support/codec_harness.h"

#include <cmath>
#include <limits>

namespace solvanexus::testing {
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
