#ifndef SOLVANEXUS_BENCH_UPDATE_PIPELINE_H_
#define SOLVANEXUS_BENCH_UPDATE_PIPELINE_H_

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "video/frame.h"
#include "video/frame_pool.h"
#include "video/region_planner.h"
#include "video/update_batch.h"
#include "video/update_decoder.h"
#include "video/update_encoder.h"

namespace solvanexus::bench {

// One Host/Viewer pair exchanging updates the way a session does: an
// UpdateEncoder on the Host, an UpdateDecoder on the Viewer. Tracks which
// Viewer pixels came from JPEG so that exactness can be checked everywhere
// else.
class UpdatePipeline {
 public:
  struct Result {
    double encode_ms = 0;
    double decode_ms = 0;
    size_t bytes = 0;  // 0 when nothing changed and nothing was sent.
    bool patch = false;
    bool exact = true;   // Every pixel not coming from JPEG matches the Host.
    double psnr = 0;     // Over the whole frame; 100 for identical frames.
    BatchLayout layout;  // Rectangles of the batch (empty for a patch).
    // Host allocations of a whole frame's size or more, from the capture
    // into a pooled frame to the end of the encoding.
    uint64_t frame_allocations = 0;
  };

  // `copies` enables move candidates and scroll detection. `quality` is the
  // lossy quality passed to the writers; regions are coded on `threads`
  // threads.
  UpdatePipeline(bool copies, uint32_t quality, int threads)
      : encoder_({.copies = copies, .quality = quality, .threads = threads}) {}

  // Captures the way a Host does: `draw` fills every pixel of a frame of
  // width x height taken from the Host's frame pool. Then sends it (a
  // keyframe when forced or when there is no reference of the same size)
  // and rebuilds it on the Viewer side.
  Result Send(int width, int height, const std::function<void(Frame&)>& draw,
              std::span<const MoveCandidate> moves, bool force_keyframe);
  // Send of a copy of `picture`.
  Result Send(const Frame& picture, std::span<const MoveCandidate> moves,
              bool force_keyframe);

  // Bytes of the batch the same change would take without copies; does not
  // send anything.
  size_t BytesWithoutCopies(const Frame& current) const {
    return encoder_.BytesWithoutCopies(current);
  }

 private:
  FramePool pool_;
  UpdateEncoder encoder_;
  UpdateDecoder decoder_;
  std::vector<uint8_t> lossy_;  // Viewer pixels that came from JPEG.
  std::vector<uint8_t> next_lossy_;
};

}  // namespace solvanexus::bench

#endif  // SOLVANEXUS_BENCH_UPDATE_PIPELINE_H_
