/*
 * Creates, accepts and connects the TCP sockets of a session and enforces the private-address
 * rule. ListenOn, AcceptPrivatePeer and ConnectPrivate check addresses, then hand the work to the
 * platform socket calls; every accepted or connected stream gets the same time-outs and options
 * through ApplyStreamOptions. AcceptPeer waits in kAcceptPoll slices so the stop flag and deadline
 * are rechecked between waits. SelectLocalAddresses filters, orders and de-duplicates the
 * interface list.
 */
#include "net/endpoints.h"

#include <algorithm>
#include <stdexcept>

namespace solvanexus::lan {
namespace {

using Clock = std::chrono::steady_clock;

// kNoSocket is how the platform call reports that no socket was opened.
std::shared_ptr<Socket> NewTcpSocket() {
  auto socket = std::make_shared<Socket>(OpenTcpSocket());
  if (socket->handle() == kNoSocket) throw std::runtime_error("Socket failed");
  return socket;
}

void ApplyStreamOptions(const Socket& socket) {
  SetSocketTimeouts(socket.handle(), kStreamTimeout);
  // Applied to both accepted and connected sockets, so both ends of a session use the same
  // time-outs.
  SetNoDelay(socket.handle());
}

}  // namespace

bool IsPrivateIpv4(std::string_view address) {
  const std::optional<uint32_t> value = ParseIpv4(address);
  if (!value) return false;
  return (*value >> 24) == 10 || (*value >> 24) == 127 ||
         (*value >> 20) == ((172u << 4) | 1) ||
         (*value >> 16) == ((192u << 8) | 168);
}

std::shared_ptr<Socket> ListenOn(std::string_view address, uint16_t port) {
  const std::optional<uint32_t> local = ParseIpv4(address);
  // An unparsable address already fails IsPrivateIpv4; the second test guards the dereference
  // below.
  if (!IsPrivateIpv4(address) || !local) {
    throw std::runtime_error("Only private IPv4 addresses are allowed");
  }
  auto listener = NewTcpSocket();
  if (!BindAndListen(listener->handle(), *local, port)) {
    throw std::runtime_error("Cannot listen on selected IP/port");
  }
  return listener;
}

uint16_t LocalPort(const Socket& socket) {
  return SocketLocalPort(socket.handle());
}

std::string PeerIpv4(const Socket& socket) {
  const std::optional<uint32_t> peer = SocketPeerAddress(socket.handle());
  if (!peer) throw std::runtime_error("Peer address unavailable");
  return FormatIpv4(*peer);
}

std::shared_ptr<Socket> AcceptPrivatePeer(const Socket& listener,
                                          const std::atomic<bool>& stop,
                                          Clock::duration timeout) {
  return AcceptPeer(listener, stop, timeout, IsPrivateIpv4);
}

std::shared_ptr<Socket> AcceptPeer(
    const Socket& listener, const std::atomic<bool>& stop,
    Clock::duration timeout,
    const std::function<bool(std::string_view)>& is_allowed) {
  // The deadline is fixed at entry, so time spent inside waits counts against `timeout`.
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (stop.load() || Clock::now() >= deadline) {
      throw std::runtime_error("Invitation expired or stopped");
    }
    const SocketWait wait = WaitReadable(listener.handle(), kAcceptPoll);
    // Shutdown is checked after the wait because a shutdown can be what ends it.
    if (listener.is_shut_down() || wait == SocketWait::kFailed ||
        wait == SocketWait::kBroken) {
      throw std::runtime_error("Listener stopped");
    }
    if (wait == SocketWait::kTimeout) continue;
    std::optional<uint32_t> peer;
    auto accepted =
        std::make_shared<Socket>(AcceptConnection(listener.handle(), peer));
    if (accepted->handle() == kNoSocket) {
      throw std::runtime_error("Accept failed");
    }
    // The throw ends the whole accept rather than waiting for another peer; the accepted socket is
    // released as the throw leaves this scope.
    if (!peer || !is_allowed(FormatIpv4(*peer))) {
      throw std::runtime_error("Public peer rejected");
    }
    ApplyStreamOptions(*accepted);
    return accepted;
  }
}

std::shared_ptr<Socket> ConnectPrivate(std::string_view address, uint16_t port,
                                       std::chrono::milliseconds timeout) {
  if (!IsPrivateIpv4(address)) {
    throw std::runtime_error("Only private IPv4 addresses are allowed");
  }
  return ConnectRaw(address, port, timeout);
}

std::shared_ptr<Socket> ConnectRaw(std::string_view address, uint16_t port,
                                   std::chrono::milliseconds timeout) {
  auto socket = NewTcpSocket();
  const std::optional<uint32_t> remote = ParseIpv4(address);
  // The socket is already open here and is released by the throw.
  if (!remote) throw std::runtime_error("Connect failed");
  switch (ConnectWithin(socket->handle(), *remote, port, timeout)) {
    case ConnectResult::kConnected:
      break;
    case ConnectResult::kFailed:
      throw std::runtime_error("Connect failed");
    case ConnectResult::kTimeout:
      throw std::runtime_error("Connect timeout");
  }
  ApplyStreamOptions(*socket);
  return socket;
}

LoopbackPair ConnectLoopback() {
  // Port 0 picks a free port; the connect can finish before the accept because the listener queues
  // the connection.
  const auto listener = ListenOn("127.0.0.1", 0);
  LoopbackPair pair;
  pair.viewer = ConnectPrivate("127.0.0.1", LocalPort(*listener));
  // Nothing sets this flag, so only the 10-second limit can end the accept.
  const std::atomic<bool> stop{false};
  pair.host = AcceptPrivatePeer(*listener, stop, std::chrono::seconds(10));
  return pair;
}

std::vector<std::string> SelectLocalAddresses(
    const std::vector<LocalAddress>& entries) {
  std::vector<LocalAddress> kept;
  for (const LocalAddress& entry : entries) {
    if (entry.up && IsPrivateIpv4(entry.address) &&
        !entry.address.starts_with("127.")) {
      kept.push_back(entry);
    }
  }
  // stable_sort keeps input order within each group: [a, b with gateway, c] becomes [b, a, c].
  std::stable_sort(kept.begin(), kept.end(),
                   [](const LocalAddress& a, const LocalAddress& b) {
                     return a.has_gateway && !b.has_gateway;
                   });
  std::vector<std::string> texts;
  for (const LocalAddress& entry : kept) {
    // A repeated address keeps only its first place after sorting, so a gateway entry wins over a
    // later duplicate.
    if (std::find(texts.begin(), texts.end(), entry.address) == texts.end()) {
      texts.push_back(entry.address);
    }
  }
  return texts;
}

std::vector<std::string> ListLocalIpv4() {
  return SelectLocalAddresses(ListInterfaceAddresses());
}

}  // namespace solvanexus::lan
