#ifndef SOLVANEXUS_VIDEO_DEFLATE_COMPRESSOR_H_
#define SOLVANEXUS_VIDEO_DEFLATE_COMPRESSOR_H_

#include <libdeflate.h>

namespace solvanexus {

// The calling thread's libdeflate compressor, shared by the region writers
// (MSZIP blocks and PNG streams). Level 2: on screen content (packed palette
// indices, unfiltered PNG rows) it measured faster than zlib and levels 1 and
// 3-6 of libdeflate, for at most 3 % more bytes. Created on first use; null
// when it cannot be created (retried on the next call). Owned by the thread.
libdeflate_compressor* DeflateCompressor();

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_DEFLATE_COMPRESSOR_H_
