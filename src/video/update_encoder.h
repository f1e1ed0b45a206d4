#ifndef SOLVANEXUS_VIDEO_UPDATE_ENCODER_H_
#define SOLVANEXUS_VIDEO_UPDATE_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "video/frame.h"
#include "video/region_planner.h"

namespace solvanexus {

// How an update travels: a region batch (VideoBatch) or, when the batch
// would exceed the payload limit, one JPEG patch (VideoPatch).
enum class UpdateKind { kBatch, kPatch };

struct EncodedUpdate {
  UpdateKind kind = UpdateKind::kBatch;
  // Empty when nothing changed: nothing is sent and the sequence stays.
  std::vector<uint8_t> payload;
  uint32_t sequence = 0;
  bool keyframe = false;
  TileRect patch_rect;  // The area a patch covers (kPatch only).
};

struct UpdateEncoderOptions {
  bool copies = true;     // Move candidates and scroll detection.
  uint32_t quality = 92;  // Lossy quality, 1 to 100.
};

// The Host's step from a captured frame to an update payload:
// ComputeDamage -> PlanRegions -> WriteBatch against the frame the Viewer
// was last sent, falling back to WritePatch of the ChangedBounds when the
// batch would be too large. Sequences start at 1 and grow by one per payload.
// One thread (the session's sender) uses an encoder.
class UpdateEncoder {
 public:
  explicit UpdateEncoder(const UpdateEncoderOptions& options = {});

  // Encodes `current` (valid, not null). A keyframe goes out first, after
  // RequestKeyframe and when the size changes. `moves` are the window moves
  // the capture reports. Throws the damage, planner and writer errors;
  // after a throw the encoder is unchanged.
  EncodedUpdate Encode(FramePtr current,
                       std::span<const MoveCandidate> moves = {});

  // Makes the next Encode send a keyframe.
  void RequestKeyframe() { keyframe_requested_ = true; }

  // Lossy quality of the next updates (adaptive quality), 1 to 100.
  void set_quality(uint32_t quality) { options_.quality = quality; }
  uint32_t quality() const { return options_.quality; }

  // The frame the Viewer was last sent, or null before the first update.
  const FramePtr& reference() const { return reference_; }
  uint32_t sequence() const { return sequence_; }

  // Bytes the change to `current` would take as a batch planned without
  // copies; sends nothing. 0 when nothing changed or there is no reference.
  size_t BytesWithoutCopies(const Frame& current) const;

 private:
  UpdateEncoderOptions options_;
  FramePtr reference_;
  uint32_t sequence_ = 0;
  bool keyframe_requested_ = false;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_UPDATE_ENCODER_H_
