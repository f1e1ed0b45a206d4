#ifndef SOLVANEXUS_VIDEO_FRAME_POOL_H_
#define SOLVANEXUS_VIDEO_FRAME_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "video/frame.h"

namespace solvanexus {

// Pixel buffers of full-size frames (captures, the Host's reference copies)
// kept for reuse, so that a steady session does not allocate and fault in a
// new frame for every update. A buffer returns to the pool only when the
// last reference to the frame that held it is gone: a shared frame is never
// written again.
//
// Take and Share are called by the thread that owns the pool; the frames it
// shares may be released on any thread (the return is locked). Frames may
// outlive the pool.
class FramePool {
 public:
  // Keeps at most `idle_limit` unused buffers.
  explicit FramePool(size_t idle_limit = 2);

  // A frame of width x height (a valid canvas size) whose pixels are
  // unspecified: the caller overwrites all of them. Reuses an idle buffer
  // of that size when there is one; buffers of other sizes are dropped.
  Frame Take(int width, int height);

  // Publishes `frame` (normally from Take) as an immutable shared frame
  // whose pixel buffer comes back to the pool when the last reference goes.
  FramePtr Share(Frame frame);

  // Buffers allocated so far (not taken from the idle list).
  uint64_t allocations() const;

 private:
  struct Idle {
    std::mutex mutex;
    size_t limit = 0;
    std::vector<PixelBuffer> buffers;
    uint64_t allocations = 0;
  };
  std::shared_ptr<Idle> idle_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_FRAME_POOL_H_
