/*
 * Sends one capture through the Host encoder and the Viewer decoder, timing both. The global
 * operator new counts allocations of at least the byte size that Send sets for the frame. Send
 * keeps a per-pixel map of Viewer pixels that came from JPEG, carried from one call to the next. A
 * keyframe clears the map and a patch marks its rectangle. In a batch, each rectangle either
 * copies its source's marks or is marked by its codec, and every unmarked pixel must match the
 * Host.
 */
#include "update_pipeline.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/psnr.h"

// Every allocation of the program passes here so that the ones of a whole
// frame's size can be counted.
namespace {
// Starts at the largest size_t, so nothing is counted until Send sets a frame size.
std::atomic<size_t> large_size{~size_t(0)};
std::atomic<uint64_t> large_count{0};
}  // namespace

void* operator new(std::size_t size) {
  // A 1920 x 1080 frame sets 8294400 bytes, so any request of that size or larger is counted.
  if (size >= large_size.load(std::memory_order_relaxed)) ++large_count;
  // A zero-byte request still gets a non-null pointer.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
    const Frame& picture, std::span<const MoveCandidate> moves,
    bool force_keyframe) {
  return Send(
      picture.width, picture.height,
      [&](Frame& frame) {
        std::memcpy(frame.pixels.data(), picture.pixels.data(),
                    picture.pixels.size());
        frame.jpeg_quality = picture.jpeg_quality;
      },
      moves, force_keyframe);
}

UpdatePipeline::Result UpdatePipeline::Send(
    int width, int height, const std::function<void(Frame&)>& draw,
    std::span<const MoveCandidate> moves, bool force_keyframe) {
  large_size = size_t(width) * height * 4;
  // Taken before the pool is used, so the count covers the capture, the draw, the sharing and the
  // encoding.
  const uint64_t allocations = large_count;
  Frame captured = pool_.Take(width, height);
  draw(captured);
  const FramePtr shared = pool_.Share(std::move(captured));
  const Frame& current = *shared;
  if (force_keyframe) encoder_.RequestKeyframe();
  Result result;
  const auto encode_start = std::chrono::steady_clock::now();
  const EncodedUpdate update = encoder_.Encode(shared, moves);
  result.encode_ms = MillisecondsSince(encode_start);
  result.frame_allocations = large_count - allocations;
  // When nothing was sent, PSNR is measured against the Viewer's current frame and the lossy map
  // stays as it was.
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
    // A delta starts from the previous map, so pixels it leaves untouched keep their state.
    lossy = lossy_;
  }
  if (result.patch) {
    MarkLossy(lossy, current.width, update.patch_rect, 1);
  } else {
    result.layout = ValidateBatch(update.payload, base.get(), update.sequence);
    for (const BatchRectangle& r : result.layout.rectangles) {
      if (r.codec == kCodecCopy) {
        for (int y = 0; y < r.rect.height; ++y) {
          // Reads lossy_, the map as it was before this batch. A copy therefore takes its source's
          // earlier state even if another rectangle has already rewritten that source in lossy.
          std::memcpy(
              lossy.data() + size_t(r.rect.y + y) * current.width + r.rect.x,
              lossy_.data() + size_t(r.source_y + y) * current.width +
                  r.source_x,
              size_t(r.rect.width));
        }
      } else {
        // The comparison gives 1 for JPEG and 0 for any other codec, so a lossless rectangle
        // clears stale marks.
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
  // This frame's map becomes the reference for the next Send, and the old buffer is kept for
  // reuse.
  std::swap(lossy_, next_lossy_);
  return result;
}

}  // namespace solvanexus::bench
