/*
 * Turns each received payload into the next published frame, numbering frames and stamping receive
 * times.
 */
#include "video/update_decoder.h"

#include <chrono>
#include <memory>

#include "video/update_batch.h"
#include "video/update_patch.h"

namespace solvanexus {

FramePtr UpdateDecoder::Decode(UpdateKind kind,
                               std::span<const uint8_t> payload) {
  // sequence_, frame_number_ and frame_ change only after the reader returns, so a payload that
  // throws leaves the decoder as it was.
  const uint32_t sequence = sequence_ + 1;
  auto next = std::make_shared<Frame>(
      kind == UpdateKind::kPatch ? ReadPatch(payload, frame_.get(), sequence)
                                 : ReadBatch(payload, frame_.get(), sequence));
  next->frame_number = frame_number_ + 1;
  next->received_us = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(
          clock_.Now().time_since_epoch())
          .count());
  sequence_ = sequence;
  frame_number_ = next->frame_number;
  frame_ = std::move(next);
  return frame_;
}

}  // namespace solvanexus
