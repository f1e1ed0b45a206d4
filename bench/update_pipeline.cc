#include "update_pipeline.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "video/damage.h"
#include "video/update_patch.h"

namespace solvanexus::bench {
namespace {

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start)
      .count();
}

void MarkLossy(std::vector<uint8_t>& map, int width, const TileRect& r,
               uint8_t value) {
  for (int y = r.y; y < r.y + r.height; ++y) {
    std::memset(map.data() + size_t(y) * width + r.x, value, size_t(r.width));
  }
}

}  // namespace

double Psnr(const Frame& a, const Frame& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.pixels[i]) - b.pixels[i];
    sum += d * d;
  }
  const double mse = sum / (double(a.width) * a.height * 3);
  return mse == 0 ? 100.0
                  : std::min(100.0, 10 * std::log10(255.0 * 255.0 / mse));
}

UpdatePipeline::Result UpdatePipeline::Send(
    const Frame& current, std::span<const MoveCandidate> moves,
    bool force_keyframe) {
  const bool keyframe = force_keyframe || !started_ ||
                        reference_.width != current.width ||
                        reference_.height != current.height;
  const Frame* previous = keyframe ? nullptr : &reference_;
  Result result;
  const auto encode_start = std::chrono::steady_clock::now();
  const auto damage = ComputeDamage(current, previous, keyframe, {});
  if (damage.empty()) {
    result.encode_ms = MillisecondsSince(encode_start);
    result.psnr = Psnr(current, viewer_);
    return result;
  }
  const auto plan =
      PlanRegions(current, damage, keyframe, previous,
                  copies_ ? moves : std::span<const MoveCandidate>(), copies_);
  std::vector<uint8_t> payload =
      WriteBatch(current, plan, sequence_ + 1, keyframe, quality_);
  TileRect patch_rect;
  if (payload.empty()) {
    patch_rect = ChangedBounds(current, previous, keyframe);
    payload = WritePatch(current, patch_rect, sequence_ + 1, quality_);
    result.patch = true;
  }
  result.encode_ms = MillisecondsSince(encode_start);
  result.bytes = payload.size();

  const Frame* base = started_ ? &viewer_ : nullptr;
  const auto decode_start = std::chrono::steady_clock::now();
  Frame next = result.patch ? ReadPatch(payload, base, sequence_ + 1)
                            : ReadBatch(payload, base, sequence_ + 1);
  result.decode_ms = MillisecondsSince(decode_start);

  // Which pixels are now lossy: copies carry the state of their source.
  std::vector<uint8_t>& lossy = next_lossy_;
  if (keyframe) {
    lossy.assign(size_t(current.width) * current.height, 0);
  } else {
    lossy = lossy_;
  }
  if (result.patch) {
    MarkLossy(lossy, current.width, patch_rect, 1);
  } else {
    result.layout = ValidateBatch(payload, base, sequence_ + 1);
    for (const BatchRectangle& r : result.layout.rectangles) {
      if (r.codec == kCodecCopy) {
        for (int y = 0; y < r.rect.height; ++y) {
          std::memcpy(
              lossy.data() + size_t(r.rect.y + y) * current.width + r.rect.x,
              lossy_.data() + size_t(r.source_y + y) * current.width +
                  r.source_x,
              size_t(r.rect.width));
        }
      } else {
        MarkLossy(lossy, current.width, r.rect, r.codec == kCodecJpeg);
      }
    }
  }
  for (int y = 0; y < current.height && result.exact; ++y) {
    for (int x = 0; x < current.width; ++x) {
      if (!lossy[size_t(y) * current.width + x] &&
          std::memcmp(current.row(y) + size_t(x) * 4,
                      next.row(y) + size_t(x) * 4, 4) != 0) {
        result.exact = false;
        break;
      }
    }
  }
  result.psnr = Psnr(current, next);

  ++sequence_;
  started_ = true;
  reference_ = current;
  viewer_ = std::move(next);
  std::swap(lossy_, next_lossy_);
  return result;
}

size_t UpdatePipeline::BytesWithoutCopies(const Frame& current) const {
  const auto damage = ComputeDamage(current, &reference_, false, {});
  if (damage.empty()) return 0;
  const auto plan = PlanRegions(current, damage, false, &reference_, {}, false);
  return WriteBatch(current, plan, sequence_ + 1, false, quality_).size();
}

}  // namespace solvanexus::bench
