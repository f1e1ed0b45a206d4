// ReadBatch against a previous frame: the base must never change, and an
// accepted delta keeps the base's size and lists its rectangles as dirty.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "video/update_batch.h"
#include "video_base_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const solvanexus::Frame base = solvanexus::fuzz::BaseFrame();
  static const solvanexus::Frame pristine = base;
  const std::span<const uint8_t> payload(data, size);
  try {
    const solvanexus::Frame frame = solvanexus::ReadBatch(payload, &base, 1);
    if (!solvanexus::IsValidFrame(frame)) std::abort();
    for (const solvanexus::BoxRect& r : frame.dirty) {
      if (frame.width != base.width || frame.height != base.height ||
          r.left < 0 || r.top < 0 || r.right > frame.width ||
          r.bottom > frame.height) {
        std::abort();
      }
    }
  } catch (const std::runtime_error&) {
  }
  if (base.pixels != pristine.pixels) std::abort();
  return 0;
}
