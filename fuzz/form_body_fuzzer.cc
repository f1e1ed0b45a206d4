// Whatever the answer parser accepts must survive encoding back: each field
// written as key=FormEncode(value) parses to the same fields.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "service/form_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  solvanexus::FormFields fields;
  try {
    fields = solvanexus::ParseFormBody(input);
  } catch (const std::runtime_error&) {
    return 0;
  }
  std::string again;
  for (const auto& [key, value] : fields) {
    if (!again.empty()) again += '&';
    again += solvanexus::FormEncode(key) + "=" + solvanexus::FormEncode(value);
  }
  if (again.size() > solvanexus::kMaxFormBody) return 0;
  if (solvanexus::ParseFormBody(again) != fields) std::abort();
  return 0;
}
