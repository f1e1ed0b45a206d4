#ifndef SOLVANEXUS_PLATFORM_TCP_SOCKET_H_
#define SOLVANEXUS_PLATFORM_TCP_SOCKET_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The operating system's IPv4 TCP calls, as the network layer uses them.
// Every call works on the calling thread, retries a call interrupted by a
// signal and never raises SIGPIPE; none throws. Addresses and ports are in
// host byte order.
namespace solvanexus {

// A socket of the operating system (a descriptor on POSIX systems).
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif
inline constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(-1);

// A dotted IPv4 literal ("10.0.0.2"); nullopt for anything else, including
// text with a NUL character.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::string FormatIpv4(std::uint32_t address);

// A new TCP socket, not inherited by child processes; kNoSocket on failure.
SocketHandle OpenTcpSocket();
void CloseSocket(SocketHandle socket);
// Ends both directions, so that a blocked call on another thread returns.
void ShutdownSocket(SocketHandle socket);

// Binds to address:port (allowing the next listener while old connections
// linger, never beside a live listener) and listens for one connection.
bool BindAndListen(SocketHandle socket, std::uint32_t address,
                   std::uint16_t port);
// The local port, 0 on failure.
std::uint16_t SocketLocalPort(SocketHandle socket);
// The IPv4 address of a connected peer.
std::optional<std::uint32_t> SocketPeerAddress(SocketHandle socket);

// What a wait for a readable socket found.
enum class SocketWait {
  kTimeout,   // Nothing within the time, or the wait was interrupted.
  kReadable,  // Data, a connection or the end of the stream is there.
  kBroken,    // The socket has an error or is no open socket.
  kFailed,    // The wait itself failed.
};
SocketWait WaitReadable(SocketHandle socket, std::chrono::milliseconds limit);

// Accepts one connection of a listener (not inherited by child processes)
// and stores the peer's IPv4 address (nullopt when it is no IPv4 peer).
// kNoSocket on failure.
SocketHandle AcceptConnection(SocketHandle listener,
                              std::optional<std::uint32_t>& peer);

enum class ConnectResult { kConnected, kFailed, kTimeout };
// Connects within `limit`; the socket stays blocking afterwards.
ConnectResult ConnectWithin(SocketHandle socket, std::uint32_t address,
                            std::uint16_t port,
                            std::chrono::milliseconds limit);

// Blocking sends and receives give up after `limit` (whole milliseconds).
bool SetSocketTimeouts(SocketHandle socket, std::chrono::milliseconds limit);
void SetNoDelay(SocketHandle socket);
void SetReceiveBuffer(SocketHandle socket, int bytes);

// Sends up to `size` bytes in one call; the count sent, or -1 on failure.
std::ptrdiff_t SendSome(SocketHandle socket, const void* data,
                        std::size_t size);
// Receives up to `size` bytes in one call; the count, 0 at the end of the
// stream, -1 on failure.
std::ptrdiff_t ReceiveSome(SocketHandle socket, void* data, std::size_t size);

// The kernel's smoothed round-trip estimate of a connected stream in
// microseconds; nullopt when it cannot be read.
std::optional<std::uint32_t> RoundTripMicros(SocketHandle socket);

// One IPv4 address of a network interface.
struct InterfaceAddress {
  std::string address;
  bool up = false;           // The interface is up and running.
  bool has_gateway = false;  // Some route leaves through a gateway there.
};
// This machine's IPv4 interface addresses in the system's order; empty when
// they cannot be read.
std::vector<InterfaceAddress> ListInterfaceAddresses();

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_TCP_SOCKET_H_
