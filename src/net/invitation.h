#ifndef SOLVANEXUS_NET_INVITATION_H_
#define SOLVANEXUS_NET_INVITATION_H_

#include <string>
#include <string_view>

// LAN invitations: four lines naming the Host's private IPv4 address, its
// certificate fingerprint and a one-time token, for loopback tests and
// file-based LAN sessions.
namespace solvanexus {

inline constexpr std::string_view kInvitationMagic = "SOLVANEXUS-NATIVE-1";
inline constexpr size_t kMaxInvitationSize = 256;

struct Invitation {
  std::string address;
  std::string fingerprint;  // CertificateFingerprint of the Host.
  std::string token;        // InvitationTokenText.
};

// 32 random bytes as 64 lowercase hex characters. Throws "Random source
// failed".
std::string NewInvitationToken();

// The four lines, each ended by a line feed.
std::string WriteInvitation(std::string_view address,
                            std::string_view fingerprint,
                            std::string_view token);

// Parses an invitation. Throws "Invitation too large" (above 256 bytes),
// "Invalid invitation" (fewer than four lines, wrong first line, address
// not a private IPv4 literal, fingerprint or token not 64 lowercase hex
// digits; a carriage return makes a line wrong), "Unexpected invitation
// data" (any fifth line, even an empty one). The line feed after the
// fourth line may be missing.
Invitation ReadInvitation(std::string_view text);

}  // namespace solvanexus

#endif  // SOLVANEXUS_NET_INVITATION_H_
