/*
 * Computes PSNR over the three colour bytes of each pixel, skipping every fourth byte; for
 * example, a mean squared error of 1 gives 10 * log10(65025), about 48.1 dB.
 */
#include "common/psnr.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace solvanexus::tools {

double Psnr(const Frame& a, const Frame& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.pixels[i]) - b.pixels[i];
    sum += d * d;
  }
  const double mse = sum / (double(a.width) * a.height * 3);
  return mse == 0 ? 100.0
                  : std::min(100.0, 10 * std::log10(255.0 * 255.0 / mse));
}

}  // namespace solvanexus::tools
