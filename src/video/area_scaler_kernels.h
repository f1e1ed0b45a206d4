#ifndef SOLVANEXUS_VIDEO_AREA_SCALER_KERNELS_H_
#define SOLVANEXUS_VIDEO_AREA_SCALER_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace solvanexus {

// Weights of one resampling axis are fixed point with kScaleWeightBits
// fraction bits; the weights of one target index sum to exactly
// kScaleWeightOne. A pixel is averaged vertically into a 32-bit accumulator
// (at most 255 * 4096), then horizontally into at most 255 << 24 plus the
// rounding half, which still fits an unsigned 32-bit lane.
inline constexpr int kScaleWeightBits = 12;
inline constexpr uint32_t kScaleWeightOne = 1u << kScaleWeightBits;
inline constexpr int kScaleResultShift = 2 * kScaleWeightBits;

// Row operations of the area scaler. Every implementation computes exactly
// the same integers, so the choice never changes a pixel. Pixels are BGRA,
// four bytes each; every channel is treated alike.
struct ScalerKernels {
  // out[i] = rounded mean of the 2 x 2 block of pixels 2i, 2i + 1 of `row0`
  // and `row1`, for `pixels` output pixels.
  void (*halve_row)(const uint8_t* row0, const uint8_t* row1, uint8_t* out,
                    int pixels);
  // sums[i] = sum over k < taps of weights[k] * row[k * stride + i], for
  // `bytes` channel values.
  void (*sum_rows)(const uint8_t* row, size_t stride, const uint16_t* weights,
                   int taps, uint32_t* sums, int bytes);
  // For each output pixel i in [0, pixels): the pixels of `sums` from
  // starts[i] on, weighted by weights[offsets[i]] ... weights[offsets[i + 1]
  // - 1], added, rounded and shifted down by kScaleResultShift, into out +
  // 4 * i.
  void (*resample_row)(const uint32_t* sums, const int32_t* starts,
                       const int32_t* offsets, const uint16_t* weights,
                       uint8_t* out, int pixels);
};

// Plain C++; works everywhere.
const ScalerKernels& ScalarScalerKernels();

// AVX2 versions, or null when the processor or the build lacks AVX2.
const ScalerKernels* Avx2ScalerKernels();

// The fastest kernels this processor runs.
const ScalerKernels& BestScalerKernels();

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_AREA_SCALER_KERNELS_H_
