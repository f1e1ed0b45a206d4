/*
 * Maps frames onto the viewer's canvas. FitVideoRect places a frame's scaled rectangle inside a
 * client area. ScaledBackBuffer keeps the last scaled picture, so a repaint can be a plain copy or
 * a partial re-scale. RepaintScaled chooses to refuse, copy, re-scale part or re-scale all by
 * comparing the frame's generation, number and size with what it last drew. A size change or
 * failed allocation calls TearDown, which forgets the drawn frame, so the next call re-scales
 * fully.
 */
#include "video/scaled_canvas.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace solvanexus {
namespace {

int64_t CeilDiv(int64_t a, int64_t b) { return a / b + (a % b > 0); }

}  // namespace

TileRect FitVideoRect(const TileRect& client, int frame_width,
                      int frame_height) {
  if (client.width <= 0 || client.height <= 0 || frame_width <= 0 ||
      frame_height <= 0) {
    return {};
  }
  // The smaller factor keeps both sides inside the client. Example: a 1600x900 frame in an 800x600
  // client gives factors 0.667 and 0.5, so scale is 0.5 and the picture is 800x450 at client.x,
  // client.y + 75.
  const double scale = std::min(double(client.height) / frame_height,
                                double(client.width) / frame_width);
  const int width = int(frame_width * scale);
  const int height = int(frame_height * scale);
  return {client.x + (client.width - width) / 2,
          client.y + (client.height - height) / 2, width, height};
}

BoxRect ScaledDirtyArea(const std::vector<BoxRect>& dirty, int source_width,
                        int source_height, int target_width,
                        int target_height) {
  // A changed source pixel only reaches the target pixels whose area
  // overlaps it, all inside its scaled rectangle rounded outward; the margin
  // of at least two more target pixels leaves room to spare.
  const int64_t tw = target_width;
  const int64_t th = target_height;
  const int64_t sw = source_width;
  const int64_t sh = source_height;
  // Example: a 100x100 source shown at 250x250 gives mx = CeilDiv(250, 100) + 2 = 5, so dirty
  // {10,10,20,20} maps to left 25 - 5 = 20 and right CeilDiv(5000, 100) + 5 = 55.
  const int64_t mx = CeilDiv(tw, sw) + 2;
  const int64_t my = CeilDiv(th, sh) + 2;
  // Starting from inverted extremes lets the first rectangle set every edge. An empty list ends,
  // after clamping, as a zero-area rectangle at the far corner.
  int64_t left = tw, top = th, right = 0, bottom = 0;
  for (const BoxRect& r : dirty) {
    left = std::min(left, tw * r.left / sw - mx);
    top = std::min(top, th * r.top / sh - my);
    right = std::max(right, CeilDiv(tw * r.right, sw) + mx);
    bottom = std::max(bottom, CeilDiv(th * r.bottom, sh) + my);
  }
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::max(std::min(right, tw), left);
  bottom = std::max(std::min(bottom, th), top);
  return BoxRect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
}

RepaintResult ScaledBackBuffer::RepaintScaled(const Frame& frame,
                                              uint64_t generation,
                                              const BgraView& target) {
  if (target.width <= 0 || target.height <= 0 ||
      int64_t(target.width) * target.height > kMaxCanvasPixels ||
      !target.pixels || target.stride < size_t(target.width) * 4 ||
      !IsValidFrame(frame)) {
    return RepaintResult::kRefused;
  }
  try {
    // A new target size invalidates the picture. TearDown zeroes frame_number_, so the reuse
    // checks below cannot match and the whole frame is re-scaled.
    if (target.width != width_ || target.height != height_) {
      TearDown();
      pixels_.resize(size_t(target.width) * target.height * 4);
      width_ = target.width;
      height_ = target.height;
    }
    std::optional<BoxRect> clip;
    // Reuse needs a held picture from the same generation and source size. A copy needs the very
    // same frame number. A partial re-scale needs the next number and 1 to kMaxPartialRepaintRects
    // dirty rectangles.
    if (frame_number_ != 0 && generation == generation_ &&
        frame.width == source_width_ && frame.height == source_height_) {
      if (frame.frame_number == frame_number_) {
        CopyTo(target);
        return RepaintResult::kCopied;
      }
      if (frame.frame_number == frame_number_ + 1 && !frame.dirty.empty() &&
          frame.dirty.size() <= kMaxPartialRepaintRects) {
        clip = DirtyClip(frame);
      }
    }
    if (!scaler_ || scaler_->source_width() != frame.width ||
        scaler_->source_height() != frame.height ||
        scaler_->target_width() != width_ ||
        scaler_->target_height() != height_) {
      scaler_.reset();
      scaler_.emplace(frame.width, frame.height, width_, height_);
    }
    scaler_->Scale(frame.pixels.data(), pixels_.data(), size_t(width_) * 4,
                   clip.value_or(BoxRect{0, 0, width_, height_}));
    generation_ = generation;
    frame_number_ = frame.frame_number;
    source_width_ = frame.width;
    source_height_ = frame.height;
    CopyTo(target);
    return clip ? RepaintResult::kPartial : RepaintResult::kFull;
  } catch (const std::bad_alloc&) {
    TearDown();
    return RepaintResult::kRefused;
  }
}

std::optional<BoxRect> ScaledBackBuffer::DirtyClip(const Frame& frame) const {
  const BoxRect area =
      ScaledDirtyArea(frame.dirty, frame.width, frame.height, width_, height_);
  const int64_t pixels =
      int64_t(area.right - area.left) * (area.bottom - area.top);
  // Areas of half the target or more are re-scaled whole. For a 100x100 target, a 60x90 area gives
  // 10800 >= 10000, so the result is nullopt.
  if (2 * pixels >= int64_t(width_) * height_) return std::nullopt;
  return area;
}

void ScaledBackBuffer::CopyTo(const BgraView& target) const {
  const size_t row_bytes = size_t(width_) * 4;
  // With no row padding, one memcpy covers the whole picture. Otherwise rows are copied one by one
  // and the target's padding bytes are left untouched.
  if (target.stride == row_bytes) {
    std::memcpy(target.pixels, pixels_.data(), pixels_.size());
    return;
  }
  for (int y = 0; y < height_; ++y) {
    std::memcpy(target.pixels + y * target.stride,
                pixels_.data() + y * row_bytes, row_bytes);
  }
}

void ScaledBackBuffer::TearDown() {
  scaler_.reset();
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<uint8_t>().swap(pixels_);
  width_ = height_ = 0;
  generation_ = frame_number_ = 0;
  source_width_ = source_height_ = 0;
}

}  // namespace solvanexus
