// ReadBatch without a previous frame: only keyframes can pass. Whatever is
// accepted must be a complete frame of the announced canvas.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "video/update_batch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> payload(data, size);
  try {
    const solvanexus::Frame frame = solvanexus::ReadBatch(payload, nullptr, 1);
    if (!solvanexus::IsValidFrame(frame) || !frame.dirty.empty()) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
