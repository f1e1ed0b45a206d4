/*
 * Takes a pooled compressor set and uses one slot per effort: slot 1 at level 9 for kThorough,
 * otherwise slot 0 at level 6. Each slot is created on first use, and a failed creation stays
 * null.
 */
#include "video/deflate_compressor.h"

#include <libdeflate.h>

namespace solvanexus {

void DeflateCompressorFree::operator()(
    libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

DeflateCompressor::DeflateCompressor(DeflateEffort effort)
    : lease_(ObjectPool<DeflateCompressorSet>::Shared().Take()) {
  const bool thorough = effort == DeflateEffort::kThorough;
  auto& compressor = lease_->by_effort[thorough];
  if (!compressor)
    compressor.reset(libdeflate_alloc_compressor(thorough ? 9 : 6));
  compressor_ = compressor.get();
}

}  // namespace solvanexus
