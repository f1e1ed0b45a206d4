/*
 * Area-averaging resampler for BGRA pictures that fixes its plan at construction. Equal sizes copy
 * rows, an exact 2:1 reduction on both axes averages 2 x 2 blocks, and any other ratio builds a
 * weight table per axis plus a scratch row of sums. In the general path, each target row first
 * sums the weighted source rows it covers, then resamples that summed row horizontally.
 */
#include "video/area_scaler.h"

#include <algorithm>
#include <cstring>

namespace solvanexus {

AreaScaler::AreaScaler(int source_width, int source_height, int target_width,
                       int target_height, const ScalerKernels& kernels)
    : source_width_(source_width),
      source_height_(source_height),
      target_width_(target_width),
      target_height_(target_height),
      kernels_(&kernels),
      shortcut_(Shortcut::kNone) {
  if (source_width == target_width && source_height == target_height) {
    shortcut_ = Shortcut::kCopy;
  } else if (source_width == 2 * target_width &&
             source_height == 2 * target_height) {
    shortcut_ = Shortcut::kHalve;
  } else {
    horizontal_ = MakeAxis(source_width, target_width);
    vertical_ = MakeAxis(source_height, target_height);
    // One 32-bit sum per byte of a source row; only the general path uses it.
    sums_.resize(size_t(source_width) * 4);
  }
}

AreaScaler::Axis AreaScaler::MakeAxis(int source_size, int target_size) {
  // In units of 1 / (source_size * target_size) of the source axis, target
  // index i covers [i * source_size, (i + 1) * source_size) and source index
  // j covers [j * target_size, (j + 1) * target_size). Weights are rounded
  // from the running overlap so that they always sum to kScaleWeightOne.
  const int64_t s = source_size;
  const int64_t t = target_size;
  Axis axis;
  axis.starts.reserve(target_size);
  axis.offsets.reserve(size_t(target_size) + 1);
  axis.offsets.push_back(0);
  for (int64_t i = 0; i < t; ++i) {
    const int64_t lo = i * s;
    const int64_t hi = lo + s;
    int64_t first = lo / t;
    const int64_t last = (hi - 1) / t;
    int64_t rounded_before = 0;
    const size_t begin = axis.weights.size();
    for (int64_t j = first; j <= last; ++j) {
      const int64_t covered = std::min(hi, (j + 1) * t) - lo;
      // Rounds covered / s of kScaleWeightOne to nearest and keeps the difference from the
      // previous rounding. With s = 3 and t = 2, target 0 gets weights 2731 and 1365 on sources 0
      // and 1, and target 1 gets 1365 and 2731 on sources 1 and 2.
      const int64_t rounded = (covered * kScaleWeightOne * 2 + s) / (2 * s);
      axis.weights.push_back(uint16_t(rounded - rounded_before));
      rounded_before = rounded;
    }
    // A sliver too thin to earn a unit of weight is not read at all.
    while (axis.weights[begin] == 0) {
      axis.weights.erase(axis.weights.begin() + begin);
      ++first;
    }
    while (axis.weights.back() == 0) axis.weights.pop_back();
    axis.starts.push_back(int32_t(first));
    axis.offsets.push_back(int32_t(axis.weights.size()));
  }
  return axis;
}

void AreaScaler::Scale(const uint8_t* source, uint8_t* target,
                       size_t target_stride, const BoxRect& clip) {
  const int x0 = std::max(clip.left, 0);
  const int y0 = std::max(clip.top, 0);
  const int x1 = std::min(clip.right, target_width_);
  const int y1 = std::min(clip.bottom, target_height_);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t source_stride = size_t(source_width_) * 4;
  switch (shortcut_) {
    case Shortcut::kCopy:
      for (int y = y0; y < y1; ++y) {
        std::memcpy(target + y * target_stride + size_t(x0) * 4,
                    source + y * source_stride + size_t(x0) * 4,
                    size_t(x1 - x0) * 4);
      }
      return;
    case Shortcut::kHalve:
      for (int y = y0; y < y1; ++y) {
        // Target row y averages source rows 2y and 2y + 1, and target column x0 starts at source
        // byte x0 * 8.
        const uint8_t* row0 = source + 2 * y * source_stride + size_t(x0) * 8;
        kernels_->halve_row(row0, row0 + source_stride,
                            target + y * target_stride + size_t(x0) * 4,
                            x1 - x0);
      }
      return;
    case Shortcut::kNone:
      ScaleGeneral(source, target, target_stride, x0, y0, x1, y1);
      return;
  }
}

void AreaScaler::ScaleGeneral(const uint8_t* source, uint8_t* target,
                              size_t target_stride, int x0, int y0, int x1,
                              int y1) {
  const size_t source_stride = size_t(source_width_) * 4;
  // The source columns the clip's target columns read.
  const int sx0 = horizontal_.starts[x0];
  // One past the last source column read by target column x1 - 1: its start plus its tap count.
  const int sx1 = horizontal_.starts[x1 - 1] + horizontal_.offsets[x1] -
                  horizontal_.offsets[x1 - 1];
  const int bytes = (sx1 - sx0) * 4;
  // sums_ is indexed by absolute source column, so only the columns from sx0 on are filled, and
  // resample_row can use the axis starts unchanged.
  uint32_t* sums = sums_.data() + size_t(sx0) * 4;
  for (int y = y0; y < y1; ++y) {
    const int first = vertical_.offsets[y];
    // The vertical pass runs once per target row, and its sums serve every target column of the
    // clip.
    kernels_->sum_rows(
        source + size_t(vertical_.starts[y]) * source_stride + size_t(sx0) * 4,
        source_stride, vertical_.weights.data() + first,
        vertical_.offsets[y + 1] - first, sums, bytes);
    kernels_->resample_row(
        sums_.data(), horizontal_.starts.data() + x0,
        horizontal_.offsets.data() + x0, horizontal_.weights.data(),
        target + y * target_stride + size_t(x0) * 4, x1 - x0);
  }
}

}  // namespace solvanexus
