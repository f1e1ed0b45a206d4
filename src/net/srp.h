#ifndef SOLVANEXUS_NET_SRP_H_
#define SOLVANEXUS_NET_SRP_H_

#include <string_view>

#include "net/packet_channel.h"

// Proof of the one-time access code without sending it: SRP-6a (RFC 5054,
// 3072-bit group, SHA-256) right after the TLS handshake, then three
// HMAC-SHA-256 confirmations keyed with the shared secret over the Host
// certificate's fingerprint and the whole exchange. Both sides therefore
// fail unless they saw the same TLS server certificate, which binds the
// code to the channel when no invitation pin is used.
//
// Both run on the session thread before the channel is shared, and throw
// "Wrong access code or peer authentication failed" for every failure of
// the proof (a code that does not normalise, a packet of the wrong type or
// length, a public value out of range, a confirmation mismatch); transport
// errors keep their own messages.
namespace solvanexus {

// The Host (SRP server). `own_fingerprint` is the CertificateFingerprint of
// the identity the channel was opened with.
void SrpServer(PacketChannel& channel, std::string_view access_code,
               std::string_view own_fingerprint);

// The Viewer (SRP client); the fingerprint is the channel's peer
// fingerprint.
void SrpClient(PacketChannel& channel, std::string_view access_code);

}  // namespace solvanexus

#endif  // SOLVANEXUS_NET_SRP_H_
