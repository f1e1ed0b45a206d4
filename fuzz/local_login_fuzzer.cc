// CheckLocalCredentials on a Viewer's payload: admits only the stored name
// with its password, fails with one of the login's messages otherwise, and
// leaves the payload zeroed either way.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "session/admission.h"

namespace {

using solvanexus::LocalKey;
using solvanexus::LocalSalt;
using solvanexus::LocalUser;

// A fast stand-in for the real derivation that still depends on every
// password byte.
void HashDerivation(std::string_view password, const LocalSalt& salt,
                    LocalKey& key) {
  std::uint64_t state = 1469598103934665603ull ^ salt[0];
  key.fill(0);
  for (std::size_t i = 0; i < password.size() + key.size(); ++i) {
    const unsigned char byte = i < password.size() ? password[i] : 0;
    state = (state ^ byte) * 1099511628211ull;
    key[i % key.size()] ^= static_cast<std::uint8_t>(state >> 32);
  }
}

constexpr std::string_view kName = "alice";
constexpr std::string_view kPassword = "correct horse";

std::vector<LocalUser> Users() {
  LocalUser alice{std::string(kName), 5, {}, {}};
  alice.salt.fill(7);
  HashDerivation(kPassword, alice.salt, alice.key);
  return {alice};
}

bool IsLoginMessage(const char* message) {
  for (const char* known :
       {"Peer has no local users; choose code-only login",
        "Local username and password required", "Invalid local credentials",
        "Local username or password is incorrect"}) {
    if (std::strcmp(message, known) == 0) return true;
  }
  return false;
}

// The rights granted, or -1 after a login error; aborts on anything else.
int Check(std::vector<std::uint8_t> payload,
          const std::vector<LocalUser>& users) {
  const std::size_t size = payload.size();
  int rights = -1;
  try {
    rights = solvanexus::CheckLocalCredentials(payload, users, HashDerivation);
  } catch (const std::runtime_error& error) {
    if (!IsLoginMessage(error.what())) std::abort();
  }
  if (payload.size() != size ||
      std::any_of(payload.begin(), payload.end(),
                  [](std::uint8_t b) { return b != 0; })) {
    std::abort();
  }
  return rights;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<LocalUser> users = Users();
  const std::vector<std::uint8_t> payload(data, data + size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool right = size == 1 + kName.size() + kPassword.size() &&
                     data[0] == kName.size() &&
                     text.substr(1, kName.size()) == kName &&
                     text.substr(1 + kName.size()) == kPassword;
  if (Check(payload, users) != (right ? 5 : -1)) std::abort();
  if (Check(payload, {}) != (size == 0 ? 7 : -1)) std::abort();
  return 0;
}
