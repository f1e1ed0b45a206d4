#include "update_pipeline.h"

#include <chrono>
#include <cstring>

#include "common/psnr.h"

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

UpdatePipeline::Result UpdatePipeline::Send(
    const Frame& current, std::span<const MoveCandidate> moves,
    bool force_keyframe) {
  auto shared = std::make_shared<const Frame>(current);
  if (force_keyframe) encoder_.RequestKeyframe();
  Result result;
  const auto encode_start = std::chrono::steady_clock::now();
  const EncodedUpdate update = encoder_.Encode(std::move(shared), moves);
  result.encode_ms = MillisecondsSince(encode_start);
  if (update.payload.empty()) {
    result.psnr = tools::Psnr(current, *decoder_.frame());
    return result;
  }
  result.bytes = update.payload.size();
  result.patch = update.kind == UpdateKind::kPatch;

  const FramePtr base = decoder_.frame();
  const auto decode_start = std::chrono::steady_clock::now();
  const FramePtr next = decoder_.Decode(update.kind, update.payload);
  result.decode_ms = MillisecondsSince(decode_start);

  // Which pixels are now lossy: copies carry the state of their source.
  std::vector<uint8_t>& lossy = next_lossy_;
  if (update.keyframe) {
    lossy.assign(size_t(current.width) * current.height, 0);
  } else {
    lossy = lossy_;
  }
  if (result.patch) {
    MarkLossy(lossy, current.width, update.patch_rect, 1);
  } else {
    result.layout = ValidateBatch(update.payload, base.get(), update.sequence);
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
                      next->row(y) + size_t(x) * 4, 4) != 0) {
        result.exact = false;
        break;
      }
    }
  }
  result.psnr = tools::Psnr(current, *next);
  std::swap(lossy_, next_lossy_);
  return result;
}

}  // namespace solvanexus::bench
