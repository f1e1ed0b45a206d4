// ReadMszipBuffer must reject or decode any buffer; the output size is the
// one its header announces (bounded). The input also round-trips through
// WriteMszipBuffer and ReadMszipBuffer unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "video/mszip.h"

using namespace solvanexus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  size_t announced = 0;
  if (size >= 16) {
    for (int i = 0; i < 8; ++i) announced |= size_t(data[8 + i]) << (8 * i);
  }
  std::vector<uint8_t> out(announced <= (1u << 20) ? announced : 1);
  ReadMszipBuffer(input, out);

  if (size == 0) return 0;
  std::vector<uint8_t> buffer;
  if (!WriteMszipBuffer(input, buffer)) std::abort();
  std::vector<uint8_t> back(size);
  if (ReadMszipBuffer(buffer, back) != MszipStatus::kOk ||
      !std::equal(back.begin(), back.end(), data)) {
    std::abort();
  }
  return 0;
}
