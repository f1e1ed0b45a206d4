#ifndef SOLVANEXUS_VIDEO_SCALED_CANVAS_H_
#define SOLVANEXUS_VIDEO_SCALED_CANVAS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "video/area_scaler.h"
#include "video/frame.h"

namespace solvanexus {

// Caller-owned BGRA pixels: `height` rows of `width` pixels, rows `stride`
// bytes apart (at least width * 4).
struct BgraView {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;
};

// The video rectangle of a frame shown in `client`: the frame scaled by one
// factor to fit, centred. Empty when either size is not positive.
TileRect FitVideoRect(const TileRect& client, int frame_width,
                      int frame_height);

// Above this many changed rectangles a frame is re-scaled whole.
inline constexpr size_t kMaxPartialRepaintRects = 64;

// The area of a `target_width` x `target_height` picture of a
// `source_width` x `source_height` frame that an update changing `dirty`
// (source rectangles) can change: each rectangle scaled and rounded outward,
// widened by the filter's reach plus two pixels, all joined and kept inside
// the picture.
BoxRect ScaledDirtyArea(const std::vector<BoxRect>& dirty, int source_width,
                        int source_height, int target_width, int target_height);

enum class RepaintResult {
  kRefused,  // Nothing drawn; the caller paints the frame some other way.
  kCopied,   // The buffer already held the frame and was only copied.
  kPartial,  // Only the area changed by the frame's update was re-scaled.
  kFull,     // The whole frame was re-scaled.
};

// The viewer canvas's scaled picture of the last frame it painted, so that
// repainting the same frame is a copy and a frame that directly follows it
// re-scales only the area its update changed (the frame's `dirty` list),
// giving exactly the pixels of a full re-scale. Belongs to one thread (the
// window's); the frames it reads are immutable.
class ScaledBackBuffer {
 public:
  // Draws `frame` scaled to the size of `target` into `target`.
  // `generation` changes whenever frame numbers restart, so numbers of
  // different counts are never compared. Refuses a target with a side not
  // positive, more than kMaxCanvasPixels pixels or a short stride, an
  // invalid frame, and a failed allocation.
  RepaintResult RepaintScaled(const Frame& frame, uint64_t generation,
                              const BgraView& target);

  // The scaled picture (width x height, stride width * 4).
  int width() const { return width_; }
  int height() const { return height_; }
  const uint8_t* pixels() const { return pixels_.data(); }

 private:
  // The target area a small update of `frame` can change, widened to cover
  // the filter, or nullopt when it is half the target or more.
  std::optional<BoxRect> DirtyClip(const Frame& frame) const;
  void CopyTo(const BgraView& target) const;
  void TearDown();

  std::vector<uint8_t> pixels_;
  int width_ = 0;
  int height_ = 0;
  uint64_t generation_ = 0;
  // frame_number of the picture in the buffer; 0 = none.
  uint64_t frame_number_ = 0;
  int source_width_ = 0;
  int source_height_ = 0;
  std::optional<AreaScaler> scaler_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_SCALED_CANVAS_H_
