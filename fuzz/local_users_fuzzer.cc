// Whatever the store parser accepts must serialise and parse back to the same
// users.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "localusers/local_users.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<solvanexus::LocalUser> users;
  try {
    users = solvanexus::ParseLocalUsers(input);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (solvanexus::ParseLocalUsers(solvanexus::SerializeLocalUsers(users)) !=
      users) {
    std::abort();
  }
  return 0;
}
