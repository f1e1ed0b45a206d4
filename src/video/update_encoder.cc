#include "video/update_encoder.h"

#include "video/damage.h"
#include "video/update_batch.h"
#include "video/update_patch.h"

namespace solvanexus {

UpdateEncoder::UpdateEncoder(const UpdateEncoderOptions& options)
    : options_(options) {}

EncodedUpdate UpdateEncoder::Encode(FramePtr current,
                                    std::span<const MoveCandidate> moves) {
  EncodedUpdate update;
  update.keyframe = keyframe_requested_ || !reference_ ||
                    reference_->width != current->width ||
                    reference_->height != current->height;
  const Frame* previous = update.keyframe ? nullptr : reference_.get();
  const auto damage = ComputeDamage(*current, previous, update.keyframe, {});
  if (damage.empty()) return update;
  update.sequence = sequence_ + 1;
  const auto plan =
      PlanRegions(*current, damage, update.keyframe, previous,
                  options_.copies ? moves : std::span<const MoveCandidate>(),
                  options_.copies);
  update.payload = WriteBatch(*current, plan, update.sequence, update.keyframe,
                              options_.quality);
  if (update.payload.empty()) {
    update.kind = UpdateKind::kPatch;
    update.patch_rect = ChangedBounds(*current, previous, update.keyframe);
    update.payload = WritePatch(*current, update.patch_rect, update.sequence,
                                options_.quality);
  }
  sequence_ = update.sequence;
  keyframe_requested_ = false;
  reference_ = std::move(current);
  return update;
}

size_t UpdateEncoder::BytesWithoutCopies(const Frame& current) const {
  if (!reference_) return 0;
  const auto damage = ComputeDamage(current, reference_.get(), false, {});
  if (damage.empty()) return 0;
  const auto plan =
      PlanRegions(current, damage, false, reference_.get(), {}, false);
  return WriteBatch(current, plan, sequence_ + 1, false, options_.quality)
      .size();
}

}  // namespace solvanexus
