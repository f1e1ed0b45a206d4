/*
 * Portable row kernels of the area scaler, plus the choice between them and the AVX2 set, made
 * once on the first call and kept in a function-local static.
 */
#include "video/area_scaler_kernels.h"

namespace solvanexus {
namespace {

void HalveRow(const uint8_t* row0, const uint8_t* row1, uint8_t* out,
              int pixels) {
  for (int i = 0; i < pixels; ++i, row0 += 8, row1 += 8, out += 4) {
    for (int c = 0; c < 4; ++c) {
      out[c] =
          uint8_t((row0[c] + row0[c + 4] + row1[c] + row1[c + 4] + 2) >> 2);
    }
  }
}

void SumRows(const uint8_t* row, size_t stride, const uint16_t* weights,
             int taps, uint32_t* sums, int bytes) {
  for (int i = 0; i < bytes; ++i) sums[i] = weights[0] * row[i];
  for (int k = 1; k < taps; ++k) {
    row += stride;
    for (int i = 0; i < bytes; ++i) sums[i] += weights[k] * row[i];
  }
}

void ResampleRow(const uint32_t* sums, const int32_t* starts,
                 const int32_t* offsets, const uint16_t* weights, uint8_t* out,
                 int pixels) {
  // The half added before the shift rounds to nearest. Shifting by 24 removes both axes' 12
  // fraction bits, so a flat value of 200 comes out as ((200 << 24) + half) >> 24 = 200.
  constexpr uint32_t kHalf = 1u << (kScaleResultShift - 1);
  for (int i = 0; i < pixels; ++i) {
    uint32_t sum[4] = {kHalf, kHalf, kHalf, kHalf};
    const uint32_t* src = sums + size_t(starts[i]) * 4;
    for (int k = offsets[i]; k < offsets[i + 1]; ++k, src += 4) {
      for (int c = 0; c < 4; ++c) sum[c] += weights[k] * src[c];
    }
    for (int c = 0; c < 4; ++c) {
      out[size_t(i) * 4 + c] = uint8_t(sum[c] >> kScaleResultShift);
    }
  }
}

}  // namespace

const ScalerKernels& ScalarScalerKernels() {
  static constexpr ScalerKernels kKernels = {HalveRow, SumRows, ResampleRow};
  return kKernels;
}

const ScalerKernels& BestScalerKernels() {
  static const ScalerKernels& best =
      Avx2ScalerKernels() ? *Avx2ScalerKernels() : ScalarScalerKernels();
  return best;
}

}  // namespace solvanexus
