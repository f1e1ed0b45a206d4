#ifndef SOLVANEXUS_VIDEO_AREA_SCALER_H_
#define SOLVANEXUS_VIDEO_AREA_SCALER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/area_scaler_kernels.h"
#include "video/frame.h"

namespace solvanexus {

// Resamples BGRA pictures of one source size into one target size by area
// averaging: a target pixel is the mean of the source area it covers, each
// source pixel weighted by its overlap (fixed point, rounded once at the end).
// Exact 2:1 and 1:1 sizes take shortcuts that give the same values.
//
// A target pixel depends only on the source pixels its area overlaps and is
// computed the same way whatever part of the target is being written, so
// scaling any clip of the target gives exactly the pixels a whole scaling
// gives there. Not thread-safe: Scale uses scratch memory held by the object.
class AreaScaler {
 public:
  // All sizes must be positive.
  AreaScaler(int source_width, int source_height, int target_width,
             int target_height,
             const ScalerKernels& kernels = BestScalerKernels());

  int source_width() const { return source_width_; }
  int source_height() const { return source_height_; }
  int target_width() const { return target_width_; }
  int target_height() const { return target_height_; }

  // Writes the target pixels inside `clip` (target coordinates, clamped to
  // the target; the rest of `target` is left alone). `source` holds
  // source_width x source_height pixels with no row padding; `target` rows
  // are `target_stride` bytes apart. Does not allocate.
  void Scale(const uint8_t* source, uint8_t* target, size_t target_stride,
             const BoxRect& clip);
  void Scale(const uint8_t* source, uint8_t* target, size_t target_stride) {
    Scale(source, target, target_stride, {0, 0, target_width_, target_height_});
  }

 private:
  // Target index i averages source indices starts[i] ... with the weights
  // weights[offsets[i]] ... weights[offsets[i + 1] - 1].
  struct Axis {
    std::vector<int32_t> starts;
    std::vector<int32_t> offsets;
    std::vector<uint16_t> weights;
  };
  static Axis MakeAxis(int source_size, int target_size);

  void ScaleGeneral(const uint8_t* source, uint8_t* target,
                    size_t target_stride, int x0, int y0, int x1, int y1);

  enum class Shortcut { kNone, kCopy, kHalve };

  int source_width_;
  int source_height_;
  int target_width_;
  int target_height_;
  const ScalerKernels* kernels_;
  Shortcut shortcut_;
  Axis horizontal_;
  Axis vertical_;
  // Vertical sums of one target row, one per source channel value.
  std::vector<uint32_t> sums_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_AREA_SCALER_H_
