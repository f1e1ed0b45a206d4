#ifndef SOLVANEXUS_NET_ENDPOINTS_H_
#define SOLVANEXUS_NET_ENDPOINTS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/lan.h"

// Raw TCP endpoints of a session and the address policy of the LAN mode: a
// direct session is only made with a private IPv4 address on both ends. All
// calls block on the calling thread and throw std::runtime_error with the
// texts below.
namespace solvanexus::lan {

inline constexpr uint16_t kLanPort = 51444;
inline constexpr std::chrono::milliseconds kAcceptPoll{100};
inline constexpr std::chrono::seconds kConnectTimeout{5};
// SO_RCVTIMEO and SO_SNDTIMEO of every accepted or connected stream.
inline constexpr std::chrono::milliseconds kStreamTimeout{5000};

// True for a dotted IPv4 literal in 10/8, 127/8, 172.16/12 or 192.168/16.
// Host names, IPv6 and anything else are not private.
bool IsPrivateIpv4(std::string_view address);

// The Host's listening socket on address:port (port 0 picks a free one),
// never sharing the address with another socket. Throws "Only private IPv4
// addresses are allowed" (before any socket exists), "Socket failed",
// "Cannot listen on selected IP/port".
std::shared_ptr<Socket> ListenOn(std::string_view address, uint16_t port);

// The port a socket is bound to (for listeners on port 0).
uint16_t LocalPort(const Socket& socket);

// The dotted IPv4 address of a connected stream's peer (for a relayed
// stream, the relay server). Throws "Peer address unavailable".
std::string PeerIpv4(const Socket& socket);

// Waits for one Viewer, polling `stop` every 100 ms, for at most `timeout`.
// Throws "Invitation expired or stopped" (stop set or time up, checked
// first, so a zero timeout fails at once), "Listener stopped" (the listener
// was shut down or failed), "Accept failed", "Public peer rejected" (the
// peer is not private; its connection is closed).
std::shared_ptr<Socket> AcceptPrivatePeer(
    const Socket& listener, const std::atomic<bool>& stop,
    std::chrono::steady_clock::duration timeout);

// AcceptPrivatePeer with `is_allowed` as the rule for the peer's address.
std::shared_ptr<Socket> AcceptPeer(
    const Socket& listener, const std::atomic<bool>& stop,
    std::chrono::steady_clock::duration timeout,
    const std::function<bool(std::string_view)>& is_allowed);

// The Viewer's LAN connect: "Only private IPv4 addresses are allowed", then
// as ConnectRaw.
std::shared_ptr<Socket> ConnectPrivate(
    std::string_view address, uint16_t port,
    std::chrono::milliseconds timeout = kConnectTimeout);

// Connects to an IPv4 literal without the address rule. Throws "Socket
// failed", "Connect failed" (refused, unreachable, not an IPv4 literal),
// "Connect timeout" (no answer within `timeout`).
std::shared_ptr<Socket> ConnectRaw(
    std::string_view address, uint16_t port,
    std::chrono::milliseconds timeout = kConnectTimeout);

// Both ends of one TCP connection on 127.0.0.1 (a listener on a free port,
// a connect and its accept), for the built-in self-tests. Throws as
// ListenOn, ConnectPrivate and AcceptPrivatePeer.
struct LoopbackPair {
  std::shared_ptr<Socket> host;    // Accepted.
  std::shared_ptr<Socket> viewer;  // Connected.
};
LoopbackPair ConnectLoopback();

// One IPv4 address of an interface, as the enumeration sees it.
using LocalAddress = InterfaceAddress;

// The addresses the Host may offer, in order: private and not 127/8, from
// interfaces that are up; those with a gateway first, otherwise in the
// given order; each text once, at its first place.
std::vector<std::string> SelectLocalAddresses(
    const std::vector<LocalAddress>& entries);

// SelectLocalAddresses over this machine's interfaces; empty when they
// cannot be read. Never throws.
std::vector<std::string> ListLocalIpv4();

}  // namespace solvanexus::lan

#endif  // SOLVANEXUS_NET_ENDPOINTS_H_
