#ifndef SOLVANEXUS_TESTS_SUPPORT_CHANNEL_PAIR_H_
#define SOLVANEXUS_TESTS_SUPPORT_CHANNEL_PAIR_H_

#include <memory>

#include "net/lan.h"
#include "net/secure_channel.h"

namespace solvanexus::testing {

// Both ends of one loopback TCP connection made with the LAN endpoints.
struct SocketPair {
  std::shared_ptr<lan::Socket> host;    // Accepted.
  std::shared_ptr<lan::Socket> viewer;  // Connected.
};
SocketPair ConnectLoopback();

// One identity for the whole test process: RSA key generation is slow, and
// most tests do not care that sessions normally get a fresh one.
std::shared_ptr<const lan::Identity> SharedTestIdentity();

// A Host and a Viewer channel over loopback, right after the TLS handshake
// (the Viewer as with an access code and no pin), ready for SRP or packets.
// The sockets stay reachable so a test can shut them down like a stop does.
struct ChannelPair {
  std::shared_ptr<const lan::Identity> identity;
  std::shared_ptr<lan::Socket> host_socket;
  std::shared_ptr<lan::Socket> viewer_socket;
  std::unique_ptr<SecureChannel> host;
  std::unique_ptr<SecureChannel> viewer;
};
ChannelPair OpenChannelPair(const ChannelOptions& options = {});

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_CHANNEL_PAIR_H_
