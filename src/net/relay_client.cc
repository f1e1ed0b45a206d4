#include "net/relay_client.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "net/endpoints.h"

namespace solvanexus::lan {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kCancelPoll{100};
constexpr std::string_view kClosed =
    "Relay closed: expired, busy or ID unavailable";

// Never set: the replies to a registration or a join are only bounded by
// their time limit.
const std::atomic<bool> kNeverCancelled{false};

void SendRelayLine(const Socket& socket, std::string_view line) {
  while (!line.empty()) {
    const ssize_t sent =
        send(socket.handle(), line.data(), line.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) throw std::runtime_error("Relay send failed");
    line.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// ReadRelayLine returns a line without its line feed.
bool IsPairedReply(std::string_view line) {
  return line == kRelayPairedReply.substr(0, kRelayPairedReply.size() - 1);
}

}  // namespace

RelayEndpoint ConfiguredRelay() {
  RelayEndpoint endpoint{SX_RELAY_ADDRESS, kRelayPort};
  if (const char* address = std::getenv("SOLVANEXUS_RELAY_ADDRESS")) {
    endpoint.address = address;
  }
  if (const char* port = std::getenv("SOLVANEXUS_RELAY_PORT")) {
    const std::string_view text(port);
    uint16_t value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() &&
        value != 0) {
      endpoint.port = value;
    }
  }
  return endpoint;
}

std::shared_ptr<Socket> ConnectRelay() {
  const RelayEndpoint relay = ConfiguredRelay();
  std::shared_ptr<Socket> socket = ConnectRaw(relay.address, relay.port);
  socket->set_relayed(true);
  timeval timeout{};
  timeout.tv_sec = kRelayStreamTimeout.count() / 1000;
  timeout.tv_usec = (kRelayStreamTimeout.count() % 1000) * 1000;
  if (setsockopt(socket->handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout,
                 sizeof timeout) != 0 ||
      setsockopt(socket->handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout,
                 sizeof timeout) != 0) {
    throw std::runtime_error("Relay socket timeout setup failed");
  }
  const int buffer = kRelayReceiveBuffer;
  setsockopt(socket->handle(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  return socket;
}

RelayRegistration RegisterHost(std::chrono::milliseconds reply_limit) {
  RelayRegistration registration{ConnectRelay(), {}};
  SendRelayLine(*registration.socket, kRelayHostRequest);
  const std::string reply =
      ReadRelayLine(*registration.socket, kNeverCancelled, reply_limit);
  if (!reply.starts_with(kRelayIdPrefix) ||
      !IsRelayId(std::string_view(reply).substr(kRelayIdPrefix.size()))) {
    throw std::runtime_error("Invalid relay ID");
  }
  registration.id = reply.substr(kRelayIdPrefix.size());
  return registration;
}

void WaitForPartner(const Socket& socket, const std::atomic<bool>& stop,
                    std::chrono::milliseconds limit) {
  if (!IsPairedReply(ReadRelayLine(socket, stop, limit))) {
    throw std::runtime_error("Relay pairing failed");
  }
}

std::shared_ptr<Socket> JoinHost(std::string_view id,
                                 std::chrono::milliseconds reply_limit) {
  if (!IsRelayId(id)) {
    throw std::runtime_error("Enter the 12-character Internet ID");
  }
  std::shared_ptr<Socket> socket = ConnectRelay();
  SendRelayLine(*socket,
                std::string(kRelayJoinPrefix) + std::string(id) + "\n");
  if (!IsPairedReply(ReadRelayLine(*socket, kNeverCancelled, reply_limit))) {
    throw std::runtime_error("Relay pairing failed");
  }
  return socket;
}

std::string ReadRelayLine(const Socket& socket, const std::atomic<bool>& cancel,
                          std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  std::string line;
  while (!cancel.load() && line.size() <= kMaxRelayLine) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    pollfd wait{socket.handle(), POLLIN, 0};
    const int ready =
        poll(&wait, 1,
             static_cast<int>(
                 std::min(kCancelPoll,
                          std::chrono::ceil<std::chrono::milliseconds>(left))
                     .count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::runtime_error("Relay stopped");
    if (ready == 0) continue;
    char byte;
    ssize_t got;
    do {
      got = recv(socket.handle(), &byte, 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got != 1) throw std::runtime_error(std::string(kClosed));
    if (byte == '\n') return line;
    if (byte < 0x20 || byte > 0x7E) {
      throw std::runtime_error("Invalid relay reply");
    }
    line += byte;
  }
  throw std::runtime_error("Relay timeout or cancelled");
}

uint32_t RelayRttMicros(const Socket& socket) {
  if (!socket.relayed()) return 0;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(socket.handle(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_rtt) + sizeof info.tcpi_rtt) {
    return 0;
  }
  return info.tcpi_rtt;
}

}  // namespace solvanexus::lan
