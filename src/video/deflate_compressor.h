#ifndef SOLVANEXUS_VIDEO_DEFLATE_COMPRESSOR_H_
#define SOLVANEXUS_VIDEO_DEFLATE_COMPRESSOR_H_

#include <memory>

#include "base/object_pool.h"

struct libdeflate_compressor;  // <libdeflate.h>

namespace solvanexus {

// How hard the region writers search for matches.
enum class DeflateEffort {
  // Level 6: on real desktop screenshots it wrote 7 % fewer bytes than
  // level 2 for the same CPU time (the matches it finds in flat rows save
  // more work than its search costs); level 9 saved 2 % more on a keyframe
  // at 2.5 times the time.
  kFast,
  // Level 9, for updates with little to code: the 38,742 pixels a 3-line
  // editor scroll uncovers took 3.5 % fewer bytes for 2 ms more on one core.
  kThorough,
};

struct DeflateCompressorFree {
  void operator()(libdeflate_compressor* compressor) const;
};

// One compressor per effort, each created on first use.
struct DeflateCompressorSet {
  std::unique_ptr<libdeflate_compressor, DeflateCompressorFree> by_effort[2];
};

// A libdeflate compressor for `effort`, lent to the caller for the lifetime
// of this object from a pool the region writers (MSZIP blocks and PNG
// streams) share. get() is null when it cannot be created (retried by the
// next one).
class DeflateCompressor {
 public:
  explicit DeflateCompressor(DeflateEffort effort = DeflateEffort::kFast);
  libdeflate_compressor* get() const { return compressor_; }

 private:
  ObjectPool<DeflateCompressorSet>::Lease lease_;
  libdeflate_compressor* compressor_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_DEFLATE_COMPRESSOR_H_
