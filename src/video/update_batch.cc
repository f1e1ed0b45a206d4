/*
 * Serialises a frame's planned regions into a batch payload, and checks and decodes such payloads
 * back into frames. WriteBatch encodes every region into its own slot, on workers if given. It
 * then writes a five-word big-endian header and, per region, a six-word descriptor followed
 * directly by its coded bytes. ValidateBatch walks that layout with bounded reads and rejects
 * rectangles that are outside the canvas, overlapping or truncated. ReadBatch decodes every
 * rectangle into a pooled staging buffer before it builds the new frame from a fresh canvas or a
 * copy of the previous one.
 */
#include "video/update_batch.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/byte_order.h"
#include "base/fail.h"
#include "base/object_pool.h"
#include "video/frame_rows.h"
#include "video/jpeg_codec.h"
#include "video/lossless_choice.h"
#include "video/palette_codec.h"
#include "video/png_codec.h"

namespace solvanexus {
namespace {

// Every 32-bit read of a batch is bounded, even where the checks before it
// already guarantee the bytes are there.
uint32_t ReadField(std::span<const uint8_t> payload, size_t offset) {
  // Testing size() < 4 first keeps size() - 4 from wrapping around for a tiny payload.
  if (payload.size() < 4 || offset > payload.size() - 4) {
    Fail("Truncated frame update");
  }
  return LoadBigEndian32(payload.data() + offset);
}

bool Overlap(const TileRect& a, const TileRect& b) {
  // Rectangles are half-open, so two that only share an edge do not overlap. A rectangle at x 0
  // with width 10 and one at x 10 only touch.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

// Updates with at most this many pixels to code without loss (3 % of a
// 1920 x 1080 screen: a few lines of text, a dialog) take the thorough
// deflate effort; larger ones, keyframes above all, the fast one.
constexpr int64_t kThoroughPixels = 65'536;

DeflateEffort Effort(std::span<const PlannedRegion> plan) {
  // Only lossless regions count. Lossless regions totalling 256x256 = 65,536 pixels get the
  // thorough effort; one more pixel gets the fast one.
  int64_t pixels = 0;
  for (const PlannedRegion& region : plan) {
    if (region.lossless) {
      pixels += int64_t(region.rect.width) * region.rect.height;
    }
  }
  return pixels <= kThoroughPixels ? DeflateEffort::kThorough
                                   : DeflateEffort::kFast;
}

EncodedRegion EncodeRegion(const Frame& current, const PlannedRegion& region,
                           uint32_t quality, DeflateEffort effort) {
  if (region.copy) {
    // A copy carries only its source corner, the 8 bytes that ValidateBatch requires exactly.
    EncodedRegion copy{kCodecCopy, {}};
    AppendBigEndian32(copy.payload, uint32_t(region.source_x));
    AppendBigEndian32(copy.payload, uint32_t(region.source_y));
    return copy;
  }
  // Region-sized scratch kept between calls: fresh buffers of this size would
  // come straight from the system and be faulted in again for every region.
  const auto scratch = ObjectPool<Frame>::Shared().Take();
  Frame& pixels = *scratch;
  // The crop carries min(quality, current.jpeg_quality), the quality the header gives for JPEG
  // regions.
  CropFrameInto(pixels, current, region.rect,
                std::min(quality, current.jpeg_quality));
  if (region.lossless) return ChooseLossless(pixels, effort);
  return {kCodecJpeg, EncodeJpeg(pixels)};
}

Frame DecodeRectangle(std::span<const uint8_t> payload,
                      const BatchRectangle& r) {
  const std::span<const uint8_t> data =
      payload.subspan(r.payload_offset, r.payload_length);
  switch (r.codec) {
    case kCodecJpeg:
      return DecodeJpeg(data, r.rect.width, r.rect.height);
    case kCodecPng:
      return DecodePng(data, r.rect.width, r.rect.height);
    // Every other codec that reaches here, fill included, goes to DecodePalette with its codec
    // number. Copies never arrive because ReadBatch skips them.
    default:
      return DecodePalette(data, r.rect.width, r.rect.height, r.codec);
  }
}

}  // namespace

std::vector<uint8_t> WriteBatch(const Frame& current,
                                std::span<const PlannedRegion> plan,
                                uint32_t sequence, bool keyframe,
                                uint32_t quality, EncodeWorkers* workers) {
  if (plan.empty() || plan.size() > size_t(kMaxPlannedRegions) ||
      !IsValidFrame(current)) {
    Fail("Invalid region plan");
  }
  for (const PlannedRegion& region : plan) {
    const TileRect& r = region.rect;
    // Comparing x with width - r.width, rather than x + width with width, keeps the test free of
    // integer overflow.
    if (r.x < 0 || r.y < 0 || r.width < 1 || r.width > kMaxRegionWidth ||
        r.height < 1 || r.height > kMaxRegionHeight ||
        r.x > current.width - r.width || r.y > current.height - r.height) {
      Fail("Invalid region plan");
    }
  }
  // Each slot is indexed by plan position, so workers write distinct slots. The output follows
  // plan order, so the bytes do not depend on the thread count.
  std::vector<EncodedRegion> encoded(plan.size());
  const DeflateEffort effort = Effort(plan);
  const auto encode = [&](size_t i) {
    encoded[i] = EncodeRegion(current, plan[i], quality, effort);
  };
  if (workers) {
    workers->ForEach(plan.size(), encode);
  } else {
    for (size_t i = 0; i < plan.size(); ++i) encode(i);
  }

  // The exact size is known before writing. An oversized batch therefore returns empty without
  // being built, and the encoder falls back to a patch.
  size_t size = kBatchHeaderSize;
  for (const EncodedRegion& region : encoded) {
    size += kBatchDescriptorSize + region.payload.size();
  }
  if (size > kMaxUpdatePayload) return {};
  std::vector<uint8_t> out;
  out.reserve(size);
  // Header: sequence, width, height, keyframe flag and region count, five words making
  // kBatchHeaderSize.
  AppendBigEndian32(out, sequence);
  AppendBigEndian32(out, uint32_t(current.width));
  AppendBigEndian32(out, uint32_t(current.height));
  AppendBigEndian32(out, keyframe ? 1 : 0);
  AppendBigEndian32(out, uint32_t(plan.size()));
  for (size_t i = 0; i < plan.size(); ++i) {
    const TileRect& r = plan[i].rect;
    // Descriptor: x, y, width, height, codec and payload length, six words making
    // kBatchDescriptorSize, followed directly by the payload.
    AppendBigEndian32(out, uint32_t(r.x));
    AppendBigEndian32(out, uint32_t(r.y));
    AppendBigEndian32(out, uint32_t(r.width));
    AppendBigEndian32(out, uint32_t(r.height));
    AppendBigEndian32(out, encoded[i].codec);
    AppendBigEndian32(out, uint32_t(encoded[i].payload.size()));
    out.insert(out.end(), encoded[i].payload.begin(), encoded[i].payload.end());
  }
  return out;
}

BatchLayout ValidateBatch(std::span<const uint8_t> payload,
                          const Frame* previous, uint32_t expected_sequence) {
  const size_t size = payload.size();
  // Only the exact expected sequence passes. A skipped or repeated batch is rejected before the
  // rest of the header is read.
  if (size < kBatchHeaderSize || size > kMaxUpdatePayload ||
      ReadField(payload, 0) != expected_sequence) {
    Fail("Invalid batch sequence");
  }
  const uint32_t width = ReadField(payload, 4);
  const uint32_t height = ReadField(payload, 8);
  const uint32_t keyframe = ReadField(payload, 12);
  const uint32_t count = ReadField(payload, 16);
  if (!IsValidCanvasSize(width, height) || keyframe > 1 || count < 1 ||
      count > uint32_t(kMaxPlannedRegions)) {
    Fail("Invalid batch canvas");
  }
  // A delta is applied over the previous frame, so it needs one of the same size.
  if (!keyframe &&
      (!previous || previous->width != int64_t(width) ||
       previous->height != int64_t(height) || !IsValidFrame(*previous))) {
    Fail("Batch needs matching base");
  }

  BatchLayout layout{
      expected_sequence, int32_t(width), int32_t(height), keyframe == 1, {}};
  layout.rectangles.reserve(count);
  size_t position = kBatchHeaderSize;
  uint64_t covered = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // position never exceeds size, because each step adds at most the bytes left. This subtraction
    // and left below therefore cannot wrap.
    if (size - position < kBatchDescriptorSize) {
      Fail("Truncated batch descriptor");
    }
    const uint32_t x = ReadField(payload, position);
    const uint32_t y = ReadField(payload, position + 4);
    const uint32_t w = ReadField(payload, position + 8);
    const uint32_t h = ReadField(payload, position + 12);
    const uint32_t codec = ReadField(payload, position + 16);
    const uint32_t length = ReadField(payload, position + 20);
    const size_t left = size - position - kBatchDescriptorSize;
    // The bounds use x >= width and w > width - x rather than sums, so no 32-bit values can
    // overflow them. Each payload must also fit in the bytes left.
    if (x >= width || y >= height || w < 1 || w > uint32_t(kMaxRegionWidth) ||
        w > width - x || h < 1 || h > uint32_t(kMaxRegionHeight) ||
        h > height - y || codec < kCodecJpeg || codec > kCodecPalette ||
        length < 1 || length > left) {
      Fail("Invalid batch rectangle");
    }
    // Fill payloads are exactly 3 bytes. Palette payloads are capped at w * h + 772 bytes.
    if (codec == kCodecFill && length != 3) Fail("Invalid fill descriptor");
    if (codec == kCodecPalette && length > w * h + 772) {
      Fail("Oversized palette descriptor");
    }
    BatchRectangle r{{int32_t(x), int32_t(y), int32_t(w), int32_t(h)},
                     codec,
                     position + kBatchDescriptorSize,
                     length};
    if (codec == kCodecCopy) {
      // Copies read the previous frame, so they are allowed only in deltas, with an 8-byte payload
      // holding the source corner.
      if (keyframe || !previous || length != 8) {
        Fail("Copy requires a previous frame");
      }
      const uint32_t sx = ReadField(payload, r.payload_offset);
      const uint32_t sy = ReadField(payload, r.payload_offset + 4);
      if (sx >= width || sy >= height || width - sx < w || height - sy < h) {
        Fail("Copy source outside canvas");
      }
      r.source_x = int32_t(sx);
      r.source_y = int32_t(sy);
    }
    // Pairwise check against every earlier rectangle, at most kMaxPlannedRegions squared over two
    // comparisons.
    for (const BatchRectangle& earlier : layout.rectangles) {
      if (Overlap(earlier.rect, r.rect)) Fail("Overlapping batch rectangles");
    }
    covered += uint64_t(w) * h;
    position += kBatchDescriptorSize + length;
    layout.rectangles.push_back(r);
  }
  const uint64_t area = uint64_t(width) * height;
  // No trailing bytes are allowed. Rectangles are disjoint and inside the canvas, so covered ==
  // area in a keyframe means every pixel is written exactly once.
  if (position != size || covered > area || (keyframe && covered != area)) {
    Fail("Incomplete or oversized batch");
  }
  return layout;
}

Frame ReadBatch(std::span<const uint8_t> payload, const Frame* previous,
                uint32_t expected_sequence) {
  const BatchLayout layout =
      ValidateBatch(payload, previous, expected_sequence);

  // Decode everything first so that a bad picture throws before the new
  // frame exists. Decoded pixels wait in a staging buffer kept between calls
  // (at most one canvas, since rectangles never overlap), so each decoded
  // picture is released before the next is made.
  const auto staging_lease = ObjectPool<std::vector<uint8_t>>::Shared().Take();
  std::vector<uint8_t>& staging = *staging_lease;
  std::vector<size_t> staged_at(layout.rectangles.size());
  size_t staged = 0;
  // Each decoded picture is copied into staging and destroyed at the end of its iteration, so at
  // most one lives at a time.
  for (size_t i = 0; i < layout.rectangles.size(); ++i) {
    const BatchRectangle& r = layout.rectangles[i];
    if (r.codec == kCodecCopy) continue;
    const Frame decoded = DecodeRectangle(payload, r);
    if (decoded.width != r.rect.width || decoded.height != r.rect.height ||
        !IsValidFrame(decoded)) {
      Fail("Decoded rectangle mismatch");
    }
    // Offsets accumulate in rectangle order. Copy rectangles keep offset 0 and are never read from
    // staging. The buffer only grows.
    staged_at[i] = staged;
    staged += decoded.pixels.size();
    if (staging.size() < staged) staging.resize(staged);
    std::memcpy(staging.data() + staged_at[i], decoded.pixels.data(),
                decoded.pixels.size());
  }

  Frame frame;
  if (layout.keyframe) {
    frame = NewFrame(layout.width, layout.height);
  } else {
    // A delta starts from the previous pixels. Its dirty list is rebuilt from this batch's
    // rectangles only.
    frame = *previous;
    frame.dirty.clear();
  }
  frame.encoded_bytes = payload.size();
  for (size_t i = 0; i < layout.rectangles.size(); ++i) {
    const BatchRectangle& r = layout.rectangles[i];
    const TileRect& rect = r.rect;
    if (!layout.keyframe) {
      // Right and bottom are exclusive: x 10 with width 5 gives left 10 and right 15.
      frame.dirty.push_back(
          {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height});
    }
    if (r.codec == kCodecCopy) {
      // The source is the previous frame, not the one being built. A copy therefore sees old
      // pixels even where an earlier rectangle of this batch was written.
      CopyBlock(frame, rect.x, rect.y, *previous, r.source_x, r.source_y,
                rect.width, rect.height);
      continue;
    }
    const uint8_t* source = staging.data() + staged_at[i];
    // Staged rows are packed at width * 4 bytes. Frame rows are addressed through row(), so the
    // frame's own row layout is respected.
    for (int y = 0; y < rect.height; ++y) {
      std::memcpy(frame.row(rect.y + y) + size_t(rect.x) * 4,
                  source + size_t(y) * rect.width * 4, size_t(rect.width) * 4);
    }
  }
  return frame;
}

}  // namespace solvanexus
