// Whatever ReadInvitation accepts must be a valid invitation that writes
// back to the same text (give or take the final line feed).
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/hex.h"
#include "net/endpoints.h"
#include "net/invitation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  solvanexus::Invitation invitation;
  try {
    invitation = solvanexus::ReadInvitation(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (!solvanexus::lan::IsPrivateIpv4(invitation.address) ||
      !solvanexus::IsLowerHex(invitation.fingerprint, 64) ||
      !solvanexus::IsLowerHex(invitation.token, 64)) {
    std::abort();
  }
  const std::string written = solvanexus::WriteInvitation(
      invitation.address, invitation.fingerprint, invitation.token);
  if (written != text && written != text + "\n") std::abort();
  return 0;
}
