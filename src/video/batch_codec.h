#ifndef SOLVANEXUS_VIDEO_BATCH_CODEC_H_
#define SOLVANEXUS_VIDEO_BATCH_CODEC_H_

#include <cstdint>

namespace solvanexus {

// Codec identifiers of batch rectangles, as a descriptor carries them: the
// one spelling the writer, the reader and each codec use.
enum BatchCodec : uint32_t {
  kCodecJpeg = 1,
  kCodecPng = 2,
  kCodecCopy = 3,
  kCodecFill = 4,
  kCodecPalette = 5,
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_BATCH_CODEC_H_
