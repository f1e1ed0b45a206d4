#include "video/deflate_compressor.h"

#include <memory>

namespace solvanexus {
namespace {

constexpr int kLevel = 6;

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

}  // namespace

libdeflate_compressor* DeflateCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree>
      compressor;
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(kLevel));
  return compressor.get();
}

}  // namespace solvanexus
