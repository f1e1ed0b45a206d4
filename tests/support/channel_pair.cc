/*
 * Builds connected TLS endpoints over loopback for tests, running the Host handshake on an async
 * task while the calling thread drives the Viewer side, because each side waits for the other's
 * answers.
 */
#include "support/channel_pair.h"

#include <future>
#include <stdexcept>

#include "net/endpoints.h"
#include "net/identity.h"

namespace solvanexus::testing {

std::shared_ptr<const lan::Identity> SharedTestIdentity() {
  // Created on the first call only; a function-local static is initialised once even when tests
  // call this from several threads.
  static const auto identity = lan::CreateIdentity();
  return identity;
}

ChannelPair OpenChannelPair(const ChannelOptions& options) {
  ChannelPair pair;
  pair.identity = SharedTestIdentity();
  lan::LoopbackPair sockets = lan::ConnectLoopback();
  pair.host_socket = sockets.host;
  pair.viewer_socket = sockets.viewer;
  // The task captures `sockets` and `pair` by reference; if the Viewer side throws, the std::async
  // future's destructor still waits for the task, so those references outlive it.
  auto host = std::async(std::launch::async, [&] {
    return OpenSecureChannel(sockets.host, pair.identity, "", true, options);
  });
  pair.viewer = OpenSecureChannel(sockets.viewer, nullptr, "", true, options);
  // get() rethrows any exception from the Host handshake, so a failure on either side reaches the
  // caller.
  pair.host = host.get();
  return pair;
}

HostWithTestClient OpenHostWithTestClient() {
  HostWithTestClient pair;
  pair.sockets = lan::ConnectLoopback();
  pair.client = std::make_unique<TlsTestClient>();
  auto host = std::async(std::launch::async, [&] {
    return OpenSecureChannel(pair.sockets.host, SharedTestIdentity(), "", true);
  });
  // The hand-driven client exchanges its handshake over the viewer socket while the Host task
  // answers on the other end.
  if (!HandshakeOverSocket(*pair.client, *pair.sockets.viewer)) {
    throw std::runtime_error("test client handshake failed");
  }
  pair.host = host.get();
  return pair;
}

void HostWithTestClient::Flush() {
  // Sends the client's pending output over the viewer socket; a failed send becomes a
  // std::runtime_error.
  if (!SendAll(*sockets.viewer, client->TakeOutput())) {
    throw std::runtime_error("test client send failed");
  }
}

}  // namespace solvanexus::testing
