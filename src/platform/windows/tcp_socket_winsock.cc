// Winsock variant of the TCP calls. Differences from POSIX the callers rely
// on being hidden: Winsock needs WSAStartup once per process; SO_REUSEADDR
// would let a second listener bind beside a live one, so listeners take the
// address exclusively; and shutdown() does not wake a recv() blocked on
// another thread, so ShutdownSocket also cancels the socket's pending I/O.
// winsock2.h must come before anything that includes
// windows.h (which would pull in Winsock 1).
// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
#include <mstcpip.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/tcp_socket.h"

namespace solvanexus {
namespace {

using Clock = std::chrono::steady_clock;

// Starts Winsock on first use; it stays up until the process ends.
bool WinsockReady() {
  // A function-local static is initialised once even under concurrent first calls, so WSAStartup
  // runs once. A failed start is cached too, and then every later OpenTcpSocket returns kNoSocket.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Winsock lengths are int, so a size above INT_MAX moves at most INT_MAX bytes in one call, which
// SendSome and ReceiveSome report as a partial count.
int ClampedSize(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

// Takes host byte order and stores network order, as the header's callers pass it.
sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_addr.s_addr = htonl(address);
  socket_address.sin_port = htons(port);
  return socket_address;
}

std::optional<std::uint32_t> Ipv4Of(const sockaddr_in& address) {
  if (address.sin_family != AF_INET) return std::nullopt;
  return ntohl(address.sin_addr.s_addr);
}

// Rounds up to whole microseconds so that a tiny positive wait does not become a zero poll.
// Negative time becomes 0. The cap of 2^40 microseconds (about 1,099,511 seconds) keeps the
// seconds within the 32-bit long of timeval. For example, 2,500 ms gives {2, 500000}.
timeval TimevalOf(Clock::duration left) {
  const auto micros = std::clamp<std::int64_t>(
      std::chrono::ceil<std::chrono::microseconds>(left).count(), 0,
      std::int64_t{1} << 40);
  return {static_cast<long>(micros / 1000000),
          static_cast<long>(micros % 1000000)};
}

// FIONBIO takes 1 for non-blocking and 0 for blocking.
bool SetBlocking(SocketHandle socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(Native(socket), FIONBIO, &non_blocking) == 0;
}

}  // namespace

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);
  in_addr address{};
  if (inet_pton(AF_INET, terminated.c_str(), &address) != 1) {
    return std::nullopt;
  }
  return ntohl(address.s_addr);
}

std::string FormatIpv4(std::uint32_t address) {
  in_addr value{};
  value.s_addr = htonl(address);
  // Zeroed so that a failing inet_ntop leaves an empty string.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

SocketHandle OpenTcpSocket() {
  if (!WinsockReady()) return kNoSocket;
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes.
  const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr,
                                   0, WSA_FLAG_NO_HANDLE_INHERIT);
  return socket == INVALID_SOCKET ? kNoSocket : SocketHandle{socket};
}

void CloseSocket(SocketHandle socket) { closesocket(Native(socket)); }

void ShutdownSocket(SocketHandle socket) {
  shutdown(Native(socket), SD_BOTH);
  // A blocking recv() is an I/O request of its own: cancelling it makes the
  // call return with an error, as shutdown() alone does on Linux.
  CancelIoEx(reinterpret_cast<HANDLE>(Native(socket)), nullptr);
}

bool BindAndListen(SocketHandle socket, std::uint32_t address,
                   std::uint16_t port) {
  const BOOL one = TRUE;
  // Set before bind so that bind fails while another socket holds the address; the option's own
  // result is not checked.
  setsockopt(Native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&one), sizeof one);
  const sockaddr_in local = SocketAddress(address, port);
  // A backlog of 1 matches the single connection the listener waits for.
  return bind(Native(socket), reinterpret_cast<const sockaddr*>(&local),
              sizeof local) == 0 &&
         listen(Native(socket), 1) == 0;
}

std::uint16_t SocketLocalPort(SocketHandle socket) {
  sockaddr_in local{};
  int size = sizeof local;
  if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&local), &size) !=
      0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

std::optional<std::uint32_t> SocketPeerAddress(SocketHandle socket) {
  sockaddr_in peer{};
  int size = sizeof peer;
  if (getpeername(Native(socket), reinterpret_cast<sockaddr*>(&peer), &size) !=
      0) {
    return std::nullopt;
  }
  return Ipv4Of(peer);
}

// Winsock ignores select's first argument. The socket also sits in the exception set: a hit there,
// or WSAENOTSOCK from select, reports kBroken, and any other select error reports kFailed.
SocketWait WaitReadable(SocketHandle socket, std::chrono::milliseconds limit) {
  fd_set readable, broken;
  FD_ZERO(&readable);
  FD_ZERO(&broken);
  FD_SET(Native(socket), &readable);
  FD_SET(Native(socket), &broken);
  timeval timeout = TimevalOf(limit);
  const int ready = select(0, &readable, nullptr, &broken, &timeout);
  if (ready < 0) {
    return WSAGetLastError() == WSAENOTSOCK ? SocketWait::kBroken
                                            : SocketWait::kFailed;
  }
  if (ready == 0) return SocketWait::kTimeout;
  return FD_ISSET(Native(socket), &broken) ? SocketWait::kBroken
                                           : SocketWait::kReadable;
}

SocketHandle AcceptConnection(SocketHandle listener,
                              std::optional<std::uint32_t>& peer) {
  sockaddr_in address{};
  int size = sizeof address;
  const SOCKET accepted =
      accept(Native(listener), reinterpret_cast<sockaddr*>(&address), &size);
  if (accepted == INVALID_SOCKET) {
    peer = std::nullopt;
    return kNoSocket;
  }
  // The accepted socket gets its inherit flag cleared here, so it too stays out of child
  // processes.
  SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT,
                       0);
  peer = Ipv4Of(address);
  return SocketHandle{accepted};
}

// Connects in non-blocking mode so that the wait can be bounded. An immediate success skips the
// wait. WSAEWOULDBLOCK means the attempt is under way and select decides it. Any other error fails
// at once.
ConnectResult ConnectWithin(SocketHandle socket, std::uint32_t address,
                            std::uint16_t port,
                            std::chrono::milliseconds limit) {
  const sockaddr_in remote = SocketAddress(address, port);
  if (!SetBlocking(socket, false)) return ConnectResult::kFailed;
  if (connect(Native(socket), reinterpret_cast<const sockaddr*>(&remote),
              sizeof remote) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return ConnectResult::kFailed;
    // select() rather than WSAPoll: older WSAPoll never reports a refused
    // connection. A failed connect shows in the exception set.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Native(socket), &writable);
    FD_SET(Native(socket), &failed);
    timeval timeout = TimevalOf(limit);
    const int ready = select(0, nullptr, &writable, &failed, &timeout);
    // Nothing showed in either set within the limit.
    if (ready == 0) return ConnectResult::kTimeout;
    if (ready < 0 || FD_ISSET(Native(socket), &failed)) {
      return ConnectResult::kFailed;
    }
  }
  // Writable without an exception means connected; the socket goes back to blocking before
  // kConnected is returned.
  return SetBlocking(socket, true) ? ConnectResult::kConnected
                                   : ConnectResult::kFailed;
}

bool SetSocketTimeouts(SocketHandle socket, std::chrono::milliseconds limit) {
  // Negative limits become 0 and large ones INT_MAX; Winsock reads 0 as no timeout.
  const DWORD millis =
      static_cast<DWORD>(std::clamp<std::int64_t>(limit.count(), 0, INT_MAX));
  const char* value = reinterpret_cast<const char*>(&millis);
  return setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO, value,
                    sizeof millis) == 0 &&
         setsockopt(Native(socket), SOL_SOCKET, SO_SNDTIMEO, value,
                    sizeof millis) == 0;
}

// The option's result is ignored, here and in SetReceiveBuffer.
void SetNoDelay(SocketHandle socket) {
  const BOOL one = TRUE;
  setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char*>(&one), sizeof one);
}

void SetReceiveBuffer(SocketHandle socket, int bytes) {
  setsockopt(Native(socket), SOL_SOCKET, SO_RCVBUF,
             reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

std::ptrdiff_t SendSome(SocketHandle socket, const void* data,
                        std::size_t size) {
  const int sent = send(Native(socket), static_cast<const char*>(data),
                        ClampedSize(size), 0);
  // SOCKET_ERROR becomes -1; the count may be less than size.
  return sent == SOCKET_ERROR ? -1 : sent;
}

std::ptrdiff_t ReceiveSome(SocketHandle socket, void* data, std::size_t size) {
  const int got =
      recv(Native(socket), static_cast<char*>(data), ClampedSize(size), 0);
  // 0 means the peer closed the stream in order.
  return got == SOCKET_ERROR ? -1 : got;
}

std::optional<std::uint32_t> RoundTripMicros(SocketHandle socket) {
  // Input version 0 asks for a TCP_INFO_v0; a reply shorter than that struct counts as unreadable.
  DWORD version = 0;
  TCP_INFO_v0 info{};
  DWORD size = 0;
  if (WSAIoctl(Native(socket), SIO_TCP_INFO, &version, sizeof version, &info,
               sizeof info, &size, nullptr, nullptr) != 0 ||
      size < sizeof info) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(info.RttUs);
}

std::vector<InterfaceAddress> ListInterfaceAddresses() {
  // GAA_FLAG_INCLUDE_GATEWAYS is what fills FirstGatewayAddress for has_gateway; the anycast,
  // multicast and DNS server lists are skipped.
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                      GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS;
  // On ERROR_BUFFER_OVERFLOW the call stores the size it needs in size, so the next try allocates
  // that much.
  ULONG size = 16 * 1024;
  std::unique_ptr<char[]> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the size query and the read: a few tries.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW;
       ++attempt) {
    buffer = std::make_unique<char[]>(size);
    result = GetAdaptersAddresses(
        AF_INET, flags, nullptr,
        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  // Any other error, or an overflow after the third try, gives an empty list.
  if (result != NO_ERROR) return {};
  std::vector<InterfaceAddress> entries;
  for (const auto* adapter =
           reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get());
       adapter; adapter = adapter->Next) {
    // Each IPv4 unicast address becomes one entry; two addresses on one adapter give two entries
    // that share its up and gateway flags.
    for (const auto* unicast = adapter->FirstUnicastAddress; unicast;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (!address || address->sa_family != AF_INET) continue;
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
      entries.push_back({FormatIpv4(ntohl(ipv4->sin_addr.s_addr)),
                         adapter->OperStatus == IfOperStatusUp,
                         adapter->FirstGatewayAddress != nullptr});
    }
  }
  return entries;
}

}  // namespace solvanexus
