/*
 * Drives host encoding. FindDamage compares a capture with the reference frame. EncodeDamage turns
 * that damage into a batch or, when WriteBatch returns empty, a patch. Commit then makes the sent
 * frame the reference and advances the sequence. FindDamage and EncodeDamage are const, so only
 * Commit and Resume change the reference and sequence. Encode runs all three steps and commits
 * only a non-empty payload.
 */
#include "video/update_encoder.h"

#include <cstring>
#include <memory>

#include "video/damage.h"
#include "video/update_batch.h"
#include "video/update_patch.h"

namespace solvanexus {

UpdateEncoder::UpdateEncoder(const UpdateEncoderOptions& options)
    : options_(options),
      workers_(options.threads > 1
                   ? std::make_unique<EncodeWorkers>(options.threads)
                   : nullptr) {}

UpdateEncoder::~UpdateEncoder() = default;
UpdateEncoder::UpdateEncoder(UpdateEncoder&&) noexcept = default;
UpdateEncoder& UpdateEncoder::operator=(UpdateEncoder&&) noexcept = default;

EncodedUpdate UpdateEncoder::Encode(FramePtr current,
                                    std::span<const MoveCandidate> moves) {
  EncodedUpdate update = EncodeDamage(*current, FindDamage(*current), moves);
  // An empty payload means nothing changed, so nothing is committed and the sequence stays.
  if (!update.payload.empty()) Commit(std::move(current), update);
  return update;
}

UpdateDamage UpdateEncoder::FindDamage(const Frame& current,
                                       const DamageSearch& search) const {
  UpdateDamage damage;
  // Any of these forces a keyframe, which is encoded against no previous frame.
  damage.keyframe = search.refresh || keyframe_requested_ || !reference_ ||
                    reference_->width != current.width ||
                    reference_->height != current.height ||
                    reference_->jpeg_quality != current.jpeg_quality;
  // An unchanged capture yields empty damage unless a keyframe is due.
  if (search.unchanged && !damage.keyframe) return damage;
  const Frame* previous = damage.keyframe ? nullptr : reference_.get();
  if (options_.batches) {
    damage.rects =
        ComputeDamage(current, previous, damage.keyframe, search.hints);
  } else {
    damage.bounds = ChangedBounds(current, previous, damage.keyframe);
  }
  return damage;
}

EncodedUpdate UpdateEncoder::EncodeDamage(
    const Frame& current, const UpdateDamage& damage,
    std::span<const MoveCandidate> moves) const {
  EncodedUpdate update;
  if (damage.empty()) return update;
  update.keyframe = damage.keyframe;
  update.sequence = sequence_ + 1;
  if (damage.partial) update.partial = damage.bounds;
  const Frame* previous = damage.keyframe ? nullptr : reference_.get();
  if (options_.batches) {
    const auto plan =
        PlanRegions(current, damage.rects, damage.keyframe, previous,
                    options_.copies ? moves : std::span<const MoveCandidate>(),
                    options_.copies);
    update.payload =
        WriteBatch(current, plan, update.sequence, damage.keyframe,
                   Quality(options_.adaptive_batch_quality,
                           int64_t(current.width) * current.height),
                   workers_.get());
    // An empty batch payload means it would exceed kMaxUpdatePayload, so control falls through to
    // a patch.
    if (!update.payload.empty()) return update;
  }
  update.kind = UpdateKind::kPatch;
  // Batch damage leaves bounds empty, so the changed bounds are computed here. When the damage is
  // partial or batches are off, bounds already hold the area.
  update.patch_rect = damage.partial || !options_.batches
                          ? damage.bounds
                          : ChangedBounds(current, previous, damage.keyframe);
  update.payload = WritePatch(
      current, update.patch_rect, update.sequence,
      Quality(options_.adaptive_patch_quality,
              int64_t(update.patch_rect.width) * update.patch_rect.height));
  return update;
}

void UpdateEncoder::Commit(FramePtr current, const EncodedUpdate& update) {
  if (update.partial) {
    // A partial update keeps the rest of the reference. Its pixels are copied into a pooled frame,
    // and only the sent area is taken from current.
    Frame committed = pool_.Take(reference_->width, reference_->height);
    std::memcpy(committed.pixels.data(), reference_->pixels.data(),
                committed.pixels.size());
    committed.jpeg_quality = reference_->jpeg_quality;
    CommitRegion(committed, *current, *update.partial);
    current = pool_.Share(std::move(committed));
  }
  reference_ = std::move(current);
  sequence_ = update.sequence;
  keyframe_requested_ = false;
}

void UpdateEncoder::Resume(FramePtr reference, uint32_t sequence) {
  reference_ = std::move(reference);
  sequence_ = sequence;
  keyframe_requested_ = false;
}

uint32_t UpdateEncoder::Quality(bool adaptive, int64_t area) const {
  return adaptive ? ChooseQuality(true, area, smoothed_ack_ms_)
                  : options_.quality;
}

size_t UpdateEncoder::BytesWithoutCopies(const Frame& current) const {
  if (!reference_) return 0;
  const auto damage = ComputeDamage(current, reference_.get(), false, {});
  if (damage.empty()) return 0;
  const auto plan =
      PlanRegions(current, damage, false, reference_.get(), {}, false);
  // A dry run at the fixed quality with no moves. The next sequence goes only into the discarded
  // payload.
  return WriteBatch(current, plan, sequence_ + 1, false, options_.quality,
                    workers_.get())
      .size();
}

}  // namespace solvanexus
