#ifndef SOLVANEXUS_TESTS_SUPPORT_CHANNEL_PAIR_H_
#define SOLVANEXUS_TESTS_SUPPORT_CHANNEL_PAIR_H_

#include <memory>

#include "net/endpoints.h"
#include "net/lan.h"
#include "net/secure_channel.h"
#include "support/tls_test_client.h"

namespace solvanexus::testing {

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

// A Host channel whose Viewer is a hand-driven TlsTestClient over loopback,
// right after the handshake.
struct HostWithTestClient {
  lan::LoopbackPair sockets;
  std::unique_ptr<TlsTestClient> client;
  std::unique_ptr<SecureChannel> host;

  // Sends what the client has produced so far to the Host.
  void Flush();
};
HostWithTestClient OpenHostWithTestClient();

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_CHANNEL_PAIR_H_
