#include "net/endpoints.h"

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

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace solvanexus::lan {
namespace {

using Clock = std::chrono::steady_clock;

bool ParseIpv4(std::string_view text, in_addr* address) {
  if (text.find('\0') != std::string_view::npos) return false;
  const std::string terminated(text);
  return inet_pton(AF_INET, terminated.c_str(), address) == 1;
}

std::shared_ptr<Socket> NewTcpSocket() {
  auto socket = std::make_shared<Socket>(
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (socket->handle() < 0) throw std::runtime_error("Socket failed");
  return socket;
}

void ApplyStreamOptions(const Socket& socket) {
  timeval timeout{};
  timeout.tv_sec = kStreamTimeout.count() / 1000;
  timeout.tv_usec = (kStreamTimeout.count() % 1000) * 1000;
  setsockopt(socket.handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout,
             sizeof timeout);
  setsockopt(socket.handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout,
             sizeof timeout);
  const int one = 1;
  setsockopt(socket.handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int PollMillis(Clock::duration left) {
  const auto millis =
      std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<int64_t>(millis, 0, 1 << 30));
}

// Names of the interfaces through which some route leaves via a gateway.
std::set<std::string> InterfacesWithGateway() {
  std::set<std::string> names;
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // Column titles.
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags;
    if (!(fields >> name >> destination >> gateway >> flags)) continue;
    if (std::stoul(flags, nullptr, 16) & RTF_GATEWAY) names.insert(name);
  }
  return names;
}

}  // namespace

bool IsPrivateIpv4(std::string_view address) {
  in_addr parsed{};
  if (!ParseIpv4(address, &parsed)) return false;
  const uint32_t value = ntohl(parsed.s_addr);
  return (value >> 24) == 10 || (value >> 24) == 127 ||
         (value >> 20) == ((172u << 4) | 1) ||
         (value >> 16) == ((192u << 8) | 168);
}

std::shared_ptr<Socket> ListenOn(std::string_view address, uint16_t port) {
  sockaddr_in local{};
  if (!IsPrivateIpv4(address) || !ParseIpv4(address, &local.sin_addr)) {
    throw std::runtime_error("Only private IPv4 addresses are allowed");
  }
  auto listener = NewTcpSocket();
  // On Linux SO_REUSEADDR never lets a socket bind beside a listener, so the
  // address stays exclusive; it only lets the next session listen again
  // while connections of the previous one linger in TIME_WAIT.
  const int one = 1;
  setsockopt(listener->handle(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (bind(listener->handle(), reinterpret_cast<const sockaddr*>(&local),
           sizeof local) != 0 ||
      listen(listener->handle(), 1) != 0) {
    throw std::runtime_error("Cannot listen on selected IP/port");
  }
  return listener;
}

uint16_t LocalPort(const Socket& socket) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(socket.handle(), reinterpret_cast<sockaddr*>(&local),
                  &size) != 0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

std::string PeerIpv4(const Socket& socket) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  char text[INET_ADDRSTRLEN] = {};
  if (getpeername(socket.handle(), reinterpret_cast<sockaddr*>(&peer), &size) !=
          0 ||
      peer.sin_family != AF_INET ||
      !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) {
    throw std::runtime_error("Peer address unavailable");
  }
  return text;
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
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (stop.load() || Clock::now() >= deadline) {
      throw std::runtime_error("Invitation expired or stopped");
    }
    pollfd wait{listener.handle(), POLLIN, 0};
    const int ready = poll(&wait, 1, PollMillis(kAcceptPoll));
    if (listener.is_shut_down() || (ready < 0 && errno != EINTR) ||
        (wait.revents & (POLLERR | POLLNVAL))) {
      throw std::runtime_error("Listener stopped");
    }
    if (ready <= 0) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    auto accepted = std::make_shared<Socket>(
        accept4(listener.handle(), reinterpret_cast<sockaddr*>(&peer), &size,
                SOCK_CLOEXEC));
    if (accepted->handle() < 0) throw std::runtime_error("Accept failed");
    char text[INET_ADDRSTRLEN] = {};
    if (peer.sin_family != AF_INET ||
        !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) ||
        !is_allowed(text)) {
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
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (!ParseIpv4(address, &remote.sin_addr)) {
    throw std::runtime_error("Connect failed");
  }
  const int flags = fcntl(socket->handle(), F_GETFL);
  fcntl(socket->handle(), F_SETFL, flags | O_NONBLOCK);
  if (connect(socket->handle(), reinterpret_cast<const sockaddr*>(&remote),
              sizeof remote) != 0) {
    if (errno != EINPROGRESS) throw std::runtime_error("Connect failed");
    const Clock::time_point deadline = Clock::now() + timeout;
    pollfd wait{socket->handle(), POLLOUT, 0};
    int ready;
    do {
      ready = poll(&wait, 1, PollMillis(deadline - Clock::now()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) throw std::runtime_error("Connect timeout");
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket->handle(), SOL_SOCKET, SO_ERROR, &error, &size) !=
            0 ||
        error != 0) {
      throw std::runtime_error("Connect failed");
    }
  }
  fcntl(socket->handle(), F_SETFL, flags & ~O_NONBLOCK);
  ApplyStreamOptions(*socket);
  return socket;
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
  std::stable_sort(kept.begin(), kept.end(),
                   [](const LocalAddress& a, const LocalAddress& b) {
                     return a.has_gateway && !b.has_gateway;
                   });
  std::vector<std::string> texts;
  for (const LocalAddress& entry : kept) {
    if (std::find(texts.begin(), texts.end(), entry.address) == texts.end()) {
      texts.push_back(entry.address);
    }
  }
  return texts;
}

std::vector<std::string> ListLocalIpv4() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<LocalAddress> entries;
  try {
    const std::set<std::string> with_gateway = InterfacesWithGateway();
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address =
          reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
      const unsigned up = IFF_UP | IFF_RUNNING;
      entries.push_back({text, (entry->ifa_flags & up) == up,
                         with_gateway.count(entry->ifa_name) > 0});
    }
  } catch (const std::exception&) {
    entries.clear();
  }
  freeifaddrs(list);
  return SelectLocalAddresses(entries);
}

}  // namespace solvanexus::lan
