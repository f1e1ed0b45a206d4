#ifndef SOLVANEXUS_VIDEO_UPDATE_DECODER_H_
#define SOLVANEXUS_VIDEO_UPDATE_DECODER_H_

#include <cstdint>
#include <span>

#include "base/clock.h"
#include "video/frame.h"
#include "video/update_encoder.h"

namespace solvanexus {

// The Viewer's step from an update payload to a published frame: ReadBatch
// or ReadPatch against the last published frame, expecting the sequence one
// above the last. One thread (the session's receiver) uses a decoder; the
// frames it publishes are immutable and may be shared with any thread.
class UpdateDecoder {
 public:
  // `clock` stamps `received_us` of each published frame.
  explicit UpdateDecoder(Clock clock = {}) : clock_(std::move(clock)) {}

  // Decodes one payload into a new frame (with frame_number, received_us
  // and encoded_bytes set) and publishes it. Throws the readers' messages;
  // after a throw the decoder is unchanged and the session ends.
  FramePtr Decode(UpdateKind kind, std::span<const uint8_t> payload);

  // The last published frame, or null before the first.
  const FramePtr& frame() const { return frame_; }
  uint32_t sequence() const { return sequence_; }

 private:
  const Clock clock_;
  FramePtr frame_;
  uint32_t sequence_ = 0;
  uint64_t frame_number_ = 0;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_UPDATE_DECODER_H_
