/*
 * Thin POSIX wrappers for IPv4 TCP sockets and addresses. Addresses and ports cross this interface
 * in host byte order and are converted to network order only inside sockaddr_in. The blocking
 * calls retry on EINTR. WaitReadable and ConnectWithin bound their waits with poll.
 * ListInterfaceAddresses merges the kernel's interface list with the gateway routes read from
 * /proc/net/route.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/tcp_socket.h"

namespace solvanexus {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 1500 µs left waits 2 ms rather than 1, and 0.4 ms waits 1 ms instead of spinning
// with a zero timeout. A negative remainder clamps to 0 (poll returns at once), and the cap keeps
// the value within int.
int PollMillis(Clock::duration left) {
  const auto millis =
      std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<int64_t>(millis, 0, 1 << 30));
}

sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_addr.s_addr = htonl(address);
  socket_address.sin_port = htons(port);
  return socket_address;
}

// Gives nullopt for any family other than IPv4, so callers never read a foreign address as IPv4.
std::optional<std::uint32_t> Ipv4Of(const sockaddr_in& address) {
  if (address.sin_family != AF_INET) return std::nullopt;
  return ntohl(address.sin_addr.s_addr);
}

// Names of the interfaces through which some route leaves via a gateway.
std::set<std::string> InterfacesWithGateway() {
  std::set<std::string> names;
  std::ifstream routes("/proc/net/route");
  std::string line;
  // A missing or unreadable file makes these reads fail, leaving the set empty.
  std::getline(routes, line);  // Column titles.
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags;
    if (!(fields >> name >> destination >> gateway >> flags)) continue;
    // The flags column is hexadecimal. stoul throws on a malformed field, which
    // ListInterfaceAddresses catches.
    if (std::stoul(flags, nullptr, 16) & RTF_GATEWAY) names.insert(name);
  }
  return names;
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
  in_addr value{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

SocketHandle OpenTcpSocket() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

void CloseSocket(SocketHandle socket) { close(socket); }

void ShutdownSocket(SocketHandle socket) { shutdown(socket, SHUT_RDWR); }

bool BindAndListen(SocketHandle socket, std::uint32_t address,
                   std::uint16_t port) {
  // On Linux SO_REUSEADDR never lets a socket bind beside a listener, so the
  // address stays exclusive; it only lets the next session listen again
  // while connections of the previous one linger in TIME_WAIT.
  const int one = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in local = SocketAddress(address, port);
  // Backlog 1: at most one pending connection is queued.
  return bind(socket, reinterpret_cast<const sockaddr*>(&local),
              sizeof local) == 0 &&
         listen(socket, 1) == 0;
}

std::uint16_t SocketLocalPort(SocketHandle socket) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  // After binding to port 0, this reads the port the kernel chose. It returns 0 when the name
  // cannot be read.
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

std::optional<std::uint32_t> SocketPeerAddress(SocketHandle socket) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
    return std::nullopt;
  }
  return Ipv4Of(peer);
}

SocketWait WaitReadable(SocketHandle socket, std::chrono::milliseconds limit) {
  pollfd wait{socket, POLLIN, 0};
  const int ready = poll(&wait, 1, PollMillis(limit));
  if (ready < 0) {
    // An interrupted wait is reported as a timeout, so the caller simply waits again.
    return errno == EINTR ? SocketWait::kTimeout : SocketWait::kFailed;
  }
  if (ready == 0) return SocketWait::kTimeout;
  // A hang-up without an error counts as readable, so the next receive returns 0 (end of stream).
  return wait.revents & (POLLERR | POLLNVAL) ? SocketWait::kBroken
                                             : SocketWait::kReadable;
}

SocketHandle AcceptConnection(SocketHandle listener,
                              std::optional<std::uint32_t>& peer) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  const int accepted = accept4(listener, reinterpret_cast<sockaddr*>(&address),
                               &size, SOCK_CLOEXEC);
  // The peer is nullopt when accept failed or the address is not IPv4.
  peer = accepted < 0 ? std::nullopt : Ipv4Of(address);
  return accepted;
}

ConnectResult ConnectWithin(SocketHandle socket, std::uint32_t address,
                            std::uint16_t port,
                            std::chrono::milliseconds limit) {
  const sockaddr_in remote = SocketAddress(address, port);
  const int flags = fcntl(socket, F_GETFL);
  // Non-blocking mode makes connect return EINPROGRESS instead of blocking, so the wait can be
  // bounded by poll.
  fcntl(socket, F_SETFL, flags | O_NONBLOCK);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&remote),
              sizeof remote) != 0) {
    if (errno != EINPROGRESS) return ConnectResult::kFailed;
    // The deadline is fixed once, so each retry after EINTR waits only for what remains of
    // `limit`.
    const Clock::time_point deadline = Clock::now() + limit;
    pollfd wait{socket, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&wait, 1, PollMillis(deadline - Clock::now()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return ConnectResult::kTimeout;
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the outcome of the asynchronous connect once the socket turns writable.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
        error != 0) {
      return ConnectResult::kFailed;
    }
  }
  fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
  return ConnectResult::kConnected;
}

bool SetSocketTimeouts(SocketHandle socket, std::chrono::milliseconds limit) {
  timeval timeout{};
  // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs. A zero
  // limit means the socket calls never time out.
  timeout.tv_sec = limit.count() / 1000;
  timeout.tv_usec = (limit.count() % 1000) * 1000;
  return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout,
                    sizeof timeout) == 0 &&
         setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout,
                    sizeof timeout) == 0;
}

void SetNoDelay(SocketHandle socket) {
  const int one = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void SetReceiveBuffer(SocketHandle socket, int bytes) {
  setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

std::ptrdiff_t SendSome(SocketHandle socket, const void* data,
                        std::size_t size) {
  ssize_t sent;
  do {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    sent = send(socket, data, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

std::ptrdiff_t ReceiveSome(SocketHandle socket, void* data, std::size_t size) {
  ssize_t got;
  do {
    // A result of 0 means the peer closed its side. A negative result leaves the cause in errno.
    got = recv(socket, data, size, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

std::optional<std::uint32_t> RoundTripMicros(SocketHandle socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_rtt) + sizeof info.tcpi_rtt) {
    return std::nullopt;
  }
  return info.tcpi_rtt;
}

std::vector<InterfaceAddress> ListInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<InterfaceAddress> entries;
  // The catch turns a parse failure into an empty list while still reaching freeifaddrs.
  try {
    const std::set<std::string> with_gateway = InterfacesWithGateway();
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address =
          reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
      // An entry counts as up only when it is both up and running.
      const unsigned up = IFF_UP | IFF_RUNNING;
      // One entry per IPv4 address, so an interface with several addresses appears several times.
      entries.push_back({text, (entry->ifa_flags & up) == up,
                         with_gateway.count(entry->ifa_name) > 0});
    }
  } catch (const std::exception&) {
    entries.clear();
  }
  freeifaddrs(list);
  return entries;
}

}  // namespace solvanexus
