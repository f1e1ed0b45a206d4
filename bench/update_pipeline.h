#ifndef SOLVANEXUS_BENCH_UPDATE_PIPELINE_H_
#define SOLVANEXUS_BENCH_UPDATE_PIPELINE_H_

#include <cstdint>
#include <span>
#include <vector>

#include "video/frame.h"
#include "video/region_planner.h"
#include "video/update_batch.h"

namespace solvanexus::bench {

// One Host/Viewer pair exchanging updates the way a session does:
// ComputeDamage -> PlanRegions -> WriteBatch on the Host, ReadBatch on the
// Viewer, with a patch of ChangedBounds when a batch would be too large.
// Tracks which Viewer pixels came from JPEG so that exactness can be checked
// everywhere else.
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
      : copies_(copies), quality_(quality) {}

  // Sends `current` (a keyframe when forced or when there is no reference
  // of the same size) and rebuilds it on the Viewer side.
  Result Send(const Frame& current, std::span<const MoveCandidate> moves,
              bool force_keyframe);

  // Bytes of the batch the same change would take without copies; does not
  // send anything.
  size_t BytesWithoutCopies(const Frame& current) const;

  const Frame& viewer() const { return viewer_; }

 private:
  bool copies_;
  uint32_t quality_;
  uint32_t sequence_ = 0;
  bool started_ = false;
  Frame reference_;             // Host: what the Viewer was last sent.
  Frame viewer_;                // Viewer: the last published frame.
  std::vector<uint8_t> lossy_;  // Viewer pixels that came from JPEG.
  std::vector<uint8_t> next_lossy_;
};

double Psnr(const Frame& a, const Frame& b);

}  // namespace solvanexus::bench

#endif  // SOLVANEXUS_BENCH_UPDATE_PIPELINE_H_
