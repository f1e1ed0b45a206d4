#ifndef SOLVANEXUS_BENCH_UPDATE_PIPELINE_H_
#define SOLVANEXUS_BENCH_UPDATE_PIPELINE_H_

#include <cstdint>
#include <span>
#include <vector>

#include "video/frame.h"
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
  };

  // `copies` enables move candidates and scroll detection. `quality` is the
  // lossy quality passed to the writers.
  UpdatePipeline(bool copies, uint32_t quality)
      : encoder_({.copies = copies, .quality = quality}) {}

  // Sends `current` (a keyframe when forced or when there is no reference
  // of the same size) and rebuilds it on the Viewer side.
  Result Send(const Frame& current, std::span<const MoveCandidate> moves,
              bool force_keyframe);

  // Bytes of the batch the same change would take without copies; does not
  // send anything.
  size_t BytesWithoutCopies(const Frame& current) const {
    return encoder_.BytesWithoutCopies(current);
  }

 private:
  UpdateEncoder encoder_;
  UpdateDecoder decoder_;
  std::vector<uint8_t> lossy_;  // Viewer pixels that came from JPEG.
  std::vector<uint8_t> next_lossy_;
};

}  // namespace solvanexus::bench

#endif  // SOLVANEXUS_BENCH_UPDATE_PIPELINE_H_
