#ifndef SOLVANEXUS_VIDEO_UPDATE_BATCH_H_
#define SOLVANEXUS_VIDEO_UPDATE_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "video/batch_codec.h"
#include "video/encode_workers.h"
#include "video/frame.h"
#include "video/region_planner.h"

namespace solvanexus {

// Largest VideoBatch or VideoPatch payload.
inline constexpr size_t kMaxUpdatePayload = 8'000'000;
inline constexpr size_t kBatchHeaderSize = 20;
inline constexpr size_t kBatchDescriptorSize = 24;

// One validated rectangle of a batch; its payload is
// payload[payload_offset, payload_offset + payload_length).
struct BatchRectangle {
  TileRect rect;
  uint32_t codec = 0;  // A BatchCodec.
  size_t payload_offset = 0;
  size_t payload_length = 0;
  // Copy rectangles only.
  int32_t source_x = 0;
  int32_t source_y = 0;
};

struct BatchLayout {
  uint32_t sequence = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool keyframe = false;
  std::vector<BatchRectangle> rectangles;
};

// Host: serialises a VideoBatch of `plan`, encoding each region from a copy
// of its pixels: copies as codec 3, lossless regions through ChooseLossless,
// the rest as JPEG at min(quality, current.jpeg_quality). With `workers`
// the regions are coded on them and the calling thread; the bytes are the
// same for any thread count. Returns an empty payload when the batch would
// exceed kMaxUpdatePayload. Throws "Invalid region plan" for an empty or too
// long plan or a region outside `current` (before encoding anything); codec
// errors pass through.
std::vector<uint8_t> WriteBatch(const Frame& current,
                                std::span<const PlannedRegion> plan,
                                uint32_t sequence, bool keyframe,
                                uint32_t quality,
                                EncodeWorkers* workers = nullptr);

// Viewer: checks the header and every descriptor of a VideoBatch (nothing
// is decoded) and returns its layout. `previous` is the last published frame
// or null. Throws the reader's messages ("Invalid batch sequence", ...).
BatchLayout ValidateBatch(std::span<const uint8_t> payload,
                          const Frame* previous, uint32_t expected_sequence);

// Viewer: validates and decodes a VideoBatch into a new frame: a delta starts
// as a deep copy of `previous` and lists its rectangles in `dirty`. Every
// rectangle is decoded before the new frame is written, so a failure throws
// without any partial result; `previous` is never modified.
Frame ReadBatch(std::span<const uint8_t> payload, const Frame* previous,
                uint32_t expected_sequence);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_UPDATE_BATCH_H_
