#include <cstring>

#include "video/area_scaler_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SX_HAVE_AVX2_KERNELS 1
#endif

namespace solvanexus {

#ifdef SX_HAVE_AVX2_KERNELS
namespace {

// Scalar tails repeat the arithmetic of the portable kernels, so a pixel's
// value does not depend on whether it fell into a vector block.

// Sums of the same channel of the horizontal pixel pairs of 8 pixels, as
// 16-bit lanes in pixel-pair order within each 128-bit half.
__attribute__((target("avx2"))) __m256i SumPixelPairs(const uint8_t* p) {
  // Puts the same channel of two neighbouring pixels side by side, so that
  // one multiply-add with ones sums each pair.
  const __m256i pair_channels =
      _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0,
                       4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, pair_channels),
                              _mm256_set1_epi8(1));
}

__attribute__((target("avx2"))) void HalveRow(const uint8_t* row0,
                                              const uint8_t* row1, uint8_t* out,
                                              int pixels) {
  const __m256i two = _mm256_set1_epi16(2);
  int i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const uint8_t* a = row0 + size_t(i) * 8;
    const uint8_t* b = row1 + size_t(i) * 8;
    __m256i lo = _mm256_add_epi16(SumPixelPairs(a), SumPixelPairs(b));
    __m256i hi = _mm256_add_epi16(SumPixelPairs(a + 32), SumPixelPairs(b + 32));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, two), 2);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, two), 2);
    // packus interleaves 128-bit lanes; restore the pixel order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi),
                                                    _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(i) * 4),
                        packed);
  }
  ScalarScalerKernels().halve_row(row0 + size_t(i) * 8, row1 + size_t(i) * 8,
                                  out + size_t(i) * 4, pixels - i);
}

// Two source rows at a time: their bytes interleaved and widened to 16 bits
// meet a weight pair in one multiply-add per eight channel values.
__attribute__((target("avx2"))) void SumRows(const uint8_t* row, size_t stride,
                                             const uint16_t* weights, int taps,
                                             uint32_t* sums, int bytes) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m256i lo = _mm256_setzero_si256();
    __m256i hi = _mm256_setzero_si256();
    const uint8_t* p = row + i;
    for (int k = 0; k < taps; k += 2, p += 2 * stride) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const bool pair = k + 1 < taps;
      const __m128i b =
          pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride))
               : zero;
      const __m256i w = _mm256_set1_epi32(
          int(weights[k] | (pair ? uint32_t(weights[k + 1]) << 16 : 0)));
      lo = _mm256_add_epi32(
          lo,
          _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), w));
      hi = _mm256_add_epi32(
          hi,
          _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), w));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i + 8), hi);
  }
  ScalarScalerKernels().sum_rows(row + i, stride, weights, taps, sums + i,
                                 bytes - i);
}

__attribute__((target("avx2"))) void ResampleRow(const uint32_t* sums,
                                                 const int32_t* starts,
                                                 const int32_t* offsets,
                                                 const uint16_t* weights,
                                                 uint8_t* out, int pixels) {
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m128i half = _mm_set1_epi32(1 << (kScaleResultShift - 1));
  for (int i = 0; i < pixels; ++i) {
    const uint32_t* src = sums + size_t(starts[i]) * 4;
    int k = offsets[i];
    const int end = offsets[i + 1];
    // Two taps at a time: neighbouring accumulator pixels fill one register.
    __m256i sum2 = _mm256_setzero_si256();
    for (; k + 2 <= end; k += 2, src += 8) {
      uint32_t pair;
      std::memcpy(&pair, weights + k, 4);
      const __m256i w = _mm256_permutevar8x32_epi32(
          _mm256_castsi128_si256(_mm_cvtepu16_epi32(_mm_cvtsi32_si128(pair))),
          spread);
      sum2 = _mm256_add_epi32(
          sum2,
          _mm256_mullo_epi32(
              w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src))));
    }
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum2),
                                _mm256_extracti128_si256(sum2, 1));
    if (k < end) {
      sum = _mm_add_epi32(
          sum, _mm_mullo_epi32(
                   _mm_set1_epi32(weights[k]),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(src))));
    }
    sum = _mm_srli_epi32(_mm_add_epi32(sum, half), kScaleResultShift);
    const __m128i bytes =
        _mm_packus_epi16(_mm_packus_epi32(sum, sum), _mm_setzero_si128());
    const uint32_t pixel = uint32_t(_mm_cvtsi128_si32(bytes));
    std::memcpy(out + size_t(i) * 4, &pixel, 4);
  }
}

}  // namespace

const ScalerKernels* Avx2ScalerKernels() {
  static constexpr ScalerKernels kKernels = {HalveRow, SumRows, ResampleRow};
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &kKernels : nullptr;
}

#else

const ScalerKernels* Avx2ScalerKernels() { return nullptr; }

#endif

}  // namespace solvanexus
