#ifndef SOLVANEXUS_VIDEO_UPDATE_ENCODER_H_
#define SOLVANEXUS_VIDEO_UPDATE_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "video/encode_workers.h"
#include "video/frame.h"
#include "video/frame_pool.h"
#include "video/region_planner.h"

namespace solvanexus {

// How an update travels: a region batch (VideoBatch) or, when the batch
// would exceed the payload limit, one JPEG patch (VideoPatch).
enum class UpdateKind { kBatch, kPatch };

// What changed between the frame the Viewer was last sent and a capture.
struct UpdateDamage {
  bool keyframe = false;
  // Batches: the changed rectangles, one per changed tile (ComputeDamage).
  std::vector<TileRect> rects;
  // Patches: the area the patch covers. Updates in batches leave it empty
  // until a batch turns out too large (then the changed bounds are taken).
  TileRect bounds{};
  // `rects` and `bounds` hold only part of the change (the input echo): only
  // that part is committed after the send.
  bool partial = false;

  bool empty() const { return rects.empty() && bounds.width == 0; }
};

// Facts from the capture that narrow the search for changes.
struct DamageSearch {
  // A periodic full refresh: the update is a keyframe.
  bool refresh = false;
  // The capture reports no new picture since the reference.
  bool unchanged = false;
  // Where the picture may differ from the reference; empty: anywhere.
  std::span<const BoxRect> hints{};
};

struct EncodedUpdate {
  UpdateKind kind = UpdateKind::kBatch;
  // Empty when nothing changed: nothing is sent and the sequence stays.
  std::vector<uint8_t> payload;
  uint32_t sequence = 0;
  bool keyframe = false;
  TileRect patch_rect;  // The area a patch covers (kPatch only).
  // Set for a partial update: the only area the Viewer now shows anew.
  std::optional<TileRect> partial;
};

struct UpdateEncoderOptions {
  bool copies = true;  // Move candidates and scroll detection.
  // False: every update is a patch of the changed bounds (LAN sessions).
  bool batches = true;
  // Lossy quality, 1 to 100, capped by each frame's jpeg_quality. With
  // adaptive quality ChooseQuality picks it instead from the coded area
  // (the whole canvas for a batch) and the acknowledgement time.
  uint32_t quality = 92;
  bool adaptive_batch_quality = false;
  bool adaptive_patch_quality = false;
  // Threads that code the regions of a batch, the caller's included
  // (DefaultEncodeThreads in sessions); the bytes do not depend on it.
  int threads = 1;
};

// The Host's step from a captured frame to an update payload:
// ComputeDamage -> PlanRegions -> WriteBatch against the frame the Viewer
// was last sent, falling back to WritePatch of the ChangedBounds when the
// batch would be too large (or always, without batches). Sequences start at
// 1 and grow by one per committed payload. A keyframe goes out first, after
// RequestKeyframe, after a refresh and when the canvas size or the frame's
// jpeg_quality changes. One thread (the session's sender) uses an encoder.
//
// A session runs the steps one by one (FindDamage, EncodeDamage, Commit
// once the payload is sent, so a refused update leaves the encoder as it
// was); Encode runs all three.
class UpdateEncoder {
 public:
  explicit UpdateEncoder(const UpdateEncoderOptions& options = {});
  ~UpdateEncoder();
  UpdateEncoder(UpdateEncoder&&) noexcept;
  UpdateEncoder& operator=(UpdateEncoder&&) noexcept;

  // Encodes `current` (valid, not null) and commits it. `moves` are the
  // window moves the capture reports. Throws the damage, planner and writer
  // errors; after a throw the encoder is unchanged.
  EncodedUpdate Encode(FramePtr current,
                       std::span<const MoveCandidate> moves = {});

  // What changed in `current` (valid) since the reference. Throws the
  // damage errors. Changes nothing.
  UpdateDamage FindDamage(const Frame& current,
                          const DamageSearch& search = {}) const;

  // The payload for `damage` (from FindDamage, maybe narrowed to one echo
  // region and marked partial) with the next sequence; empty when `damage`
  // is. Throws the planner and writer errors. Changes nothing.
  EncodedUpdate EncodeDamage(const Frame& current, const UpdateDamage& damage,
                             std::span<const MoveCandidate> moves = {}) const;

  // Records that `update` of `current` was sent: `current` (or, for a
  // partial update, the reference with that area of `current`) becomes the
  // reference and the sequence moves on.
  void Commit(FramePtr current, const EncodedUpdate& update);

  // Continues after an update with `sequence` that showed `reference` (for
  // tools that write one step of a stream).
  void Resume(FramePtr reference, uint32_t sequence);

  // Makes the next update a keyframe.
  void RequestKeyframe() { keyframe_requested_ = true; }

  // The acknowledgement time adaptive quality looks at.
  void set_smoothed_ack_ms(uint32_t ms) { smoothed_ack_ms_ = ms; }

  // The frame the Viewer was last sent, or null before the first update.
  const FramePtr& reference() const { return reference_; }
  uint32_t sequence() const { return sequence_; }

  // Bytes the change to `current` would take as a batch planned without
  // copies; sends nothing. 0 when nothing changed or there is no reference.
  size_t BytesWithoutCopies(const Frame& current) const;

 private:
  uint32_t Quality(bool adaptive, int64_t area) const;

  UpdateEncoderOptions options_;
  std::unique_ptr<EncodeWorkers> workers_;  // Null with one thread.
  FramePool pool_;                          // For partial commits.
  FramePtr reference_;
  uint32_t sequence_ = 0;
  uint32_t smoothed_ack_ms_ = 0;
  bool keyframe_requested_ = false;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_UPDATE_ENCODER_H_
