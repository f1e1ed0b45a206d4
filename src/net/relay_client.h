#ifndef SOLVANEXUS_NET_RELAY_CLIENT_H_
#define SOLVANEXUS_NET_RELAY_CLIENT_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/lan.h"
#include "net/relay_protocol.h"

// The client side of the relay's line protocol. For an Internet session
// neither side listens: the Host registers at the relay and gets an Internet
// ID, the Viewer joins that ID, and once the relay reports the pair each
// side holds a plain byte stream to its partner. All calls block on the
// calling session thread and throw std::runtime_error with the texts below.
namespace solvanexus::lan {

// SO_RCVTIMEO and SO_SNDTIMEO of a relayed stream.
inline constexpr std::chrono::milliseconds kRelayStreamTimeout{30000};
inline constexpr int kRelayReceiveBuffer = 1 << 20;
// How long the relay may take to answer a registration or a join.
inline constexpr std::chrono::milliseconds kRelayReplyLimit{8000};
// How long a registered Host waits for its Viewer (an invitation's life).
inline constexpr std::chrono::milliseconds kRelayPairingLimit{600'000};

// Address and port of the relay server.
struct RelayEndpoint {
  std::string address;
  uint16_t port = kRelayPort;
};

// The relay this program uses: relay_address and relay_port of the
// configuration (CurrentProgramConfig: solvanexus.conf files, then the
// SOLVANEXUS_RELAY_* variables), else the build setting SX_RELAY_ADDRESS on
// port 51445. Reads the environment on every call.
RelayEndpoint ConfiguredRelay();

// The relay and where its address and port came from, in Russian, for
// reports.
std::string DescribeConfiguredRelay();

// A Host's registration: its relayed stream and the Internet ID the relay
// assigned (12 upper-case hexadecimal digits).
struct RelayRegistration {
  std::shared_ptr<Socket> socket;
  std::string id;
};

// Connects to the configured relay and marks the socket relayed, with
// 30-second send and receive time-outs and a 1 MiB receive buffer. Throws
// "Relay " + ADDRESS:PORT + " unreachable: " + ConnectRaw's error, and
// "Relay socket timeout setup failed".
std::shared_ptr<Socket> ConnectRelay();

// Registers a Host ("SX1 H") and reads its ID within `reply_limit`. Throws
// ConnectRelay's and ReadRelayLine's errors, "Relay send failed", and
// "Invalid relay ID" for any reply but "ID " and 12 upper-case hex digits.
RelayRegistration RegisterHost(
    std::chrono::milliseconds reply_limit = kRelayReplyLimit);

// Waits until the relay reports the Viewer ("PAIRED"), polling `stop` every
// 100 ms, for at most `limit`. Afterwards the socket carries the Viewer's
// bytes. Throws ReadRelayLine's errors and "Relay pairing failed".
void WaitForPartner(const Socket& socket, const std::atomic<bool>& stop,
                    std::chrono::milliseconds limit = kRelayPairingLimit);

// Joins the Host waiting under `id` ("SX1 J <id>") and returns the stream
// to it. Throws "Enter the 12-character Internet ID" (before connecting)
// when `id` is not 12 upper-case hex digits, ConnectRelay's and
// ReadRelayLine's errors, "Relay send failed", "Relay pairing failed".
std::shared_ptr<Socket> JoinHost(
    std::string_view id,
    std::chrono::milliseconds reply_limit = kRelayReplyLimit);

// Reads one relay line byte by byte (never past its line feed, so what
// follows stays in the socket for the partner stream) and returns it
// without the line feed. Polls `cancel` every 100 ms. Throws "Relay
// stopped" (waiting failed), "Relay closed: expired, busy or ID
// unavailable" (end of stream or receive error), "Invalid relay reply" (a
// byte outside 0x20..0x7E), "Relay timeout or cancelled" (`cancel` set,
// `limit` passed, or 64 characters without a line feed).
std::string ReadRelayLine(const Socket& socket, const std::atomic<bool>& cancel,
                          std::chrono::milliseconds limit);

// The kernel's current round-trip estimate of a relayed stream in
// microseconds; 0 for a LAN stream (without a system call) or on failure.
uint32_t RelayRttMicros(const Socket& socket);

}  // namespace solvanexus::lan

#endif  // SOLVANEXUS_NET_RELAY_CLIENT_H_
