#include "support/channel_pair.h"

#include <atomic>
#include <future>

#include "net/endpoints.h"
#include "net/identity.h"

namespace solvanexus::testing {

SocketPair ConnectLoopback() {
  auto listener = lan::ListenOn("127.0.0.1", 0);
  SocketPair pair;
  pair.viewer = lan::ConnectPrivate("127.0.0.1", lan::LocalPort(*listener));
  const std::atomic<bool> stop{false};
  pair.host = lan::AcceptPrivatePeer(*listener, stop, std::chrono::seconds(10));
  return pair;
}

std::shared_ptr<const lan::Identity> SharedTestIdentity() {
  static const auto identity = lan::CreateIdentity();
  return identity;
}

ChannelPair OpenChannelPair(const ChannelOptions& options) {
  ChannelPair pair;
  pair.identity = SharedTestIdentity();
  SocketPair sockets = ConnectLoopback();
  pair.host_socket = sockets.host;
  pair.viewer_socket = sockets.viewer;
  auto host = std::async(std::launch::async, [&] {
    return OpenSecureChannel(sockets.host, pair.identity, "", true, options);
  });
  pair.viewer = OpenSecureChannel(sockets.viewer, nullptr, "", true, options);
  pair.host = host.get();
  return pair;
}

}  // namespace solvanexus::testing
