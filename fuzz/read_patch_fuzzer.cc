// ReadPatch with a previous frame: the base must never change and an
// accepted patch is a complete frame of the announced canvas.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "base/byte_order.h"
#include "video/update_patch.h"
#include "video_base_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const solvanexus::Frame base = solvanexus::fuzz::BaseFrame();
  static const solvanexus::Frame pristine = base;
  const std::span<const uint8_t> payload(data, size);
  try {
    const solvanexus::Frame frame = solvanexus::ReadPatch(payload, &base, 1);
    if (!solvanexus::IsValidFrame(frame) ||
        frame.width != int(solvanexus::LoadBigEndian32(data + 4)) ||
        frame.height != int(solvanexus::LoadBigEndian32(data + 8))) {
      std::abort();
    }
  } catch (const std::runtime_error&) {
  }
  if (base.pixels != pristine.pixels) std::abort();
  return 0;
}
