#include "video/deflate_compressor.h"

#include <libdeflate.h>

#include <memory>

namespace solvanexus {
namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

}  // namespace

libdeflate_compressor* DeflateCompressor(DeflateEffort effort) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree>
      compressors[2];
  const bool thorough = effort == DeflateEffort::kThorough;
  auto& compressor = compressors[thorough];
  if (!compressor)
    compressor.reset(libdeflate_alloc_compressor(thorough ? 9 : 6));
  return compressor.get();
}

}  // namespace solvanexus
