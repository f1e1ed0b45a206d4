#ifndef SOLVANEXUS_VIDEO_DEFLATE_COMPRESSOR_H_
#define SOLVANEXUS_VIDEO_DEFLATE_COMPRESSOR_H_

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

// The calling thread's libdeflate compressor for `effort`, shared by the
// region writers (MSZIP blocks and PNG streams). Created on first use; null
// when it cannot be created (retried on the next call). Owned by the thread.
libdeflate_compressor* DeflateCompressor(
    DeflateEffort effort = DeflateEffort::kFast);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_DEFLATE_COMPRESSOR_H_
