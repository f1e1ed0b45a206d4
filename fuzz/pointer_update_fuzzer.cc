// ReadPointerPayload either refuses or returns fields that write back to
// exactly the bytes it read.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "video/pointer_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> payload(data, size);
  solvanexus::PointerUpdate update;
  try {
    update = solvanexus::ReadPointerPayload(payload);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const std::vector<uint8_t> written = solvanexus::WritePointerPayload(update);
  if (!std::equal(written.begin(), written.end(), payload.begin(),
                  payload.end())) {
    std::abort();
  }
  return 0;
}
