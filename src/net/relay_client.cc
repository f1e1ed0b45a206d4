/*
 * Speaks the relay's line protocol over plain TCP. ConnectRelay opens a socket to the configured
 * relay, marks it relayed and sets its timeouts. A Host calls RegisterHost to get an ID, then
 * WaitForPartner for the paired reply; a Viewer calls JoinHost with that ID and expects the same
 * reply. ReadRelayLine reads one byte at a time, waking every 100 ms to check a cancel flag, and
 * bounds each line by a time limit and kMaxRelayLine.
 */
#include "net/relay_client.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "net/endpoints.h"
#include "platform/program_config.h"
#include "platform/tcp_socket.h"

namespace solvanexus::lan {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait in ReadRelayLine, so a cancel is seen within about this time.
constexpr std::chrono::milliseconds kCancelPoll{100};
constexpr std::string_view kClosed =
    "Relay closed: expired, busy or ID unavailable";

// Never set: the replies to a registration or a join are only bounded by
// their time limit.
const std::atomic<bool> kNeverCancelled{false};

void SendRelayLine(const Socket& socket, std::string_view line) {
  while (!line.empty()) {
    const std::ptrdiff_t sent =
        SendSome(socket.handle(), line.data(), line.size());
    if (sent <= 0) throw std::runtime_error("Relay send failed");
    line.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// ReadRelayLine returns a line without its line feed.
bool IsPairedReply(std::string_view line) {
  // kRelayPairedReply ends in its line feed, so that last character is dropped before comparing.
  return line == kRelayPairedReply.substr(0, kRelayPairedReply.size() - 1);
}

}  // namespace

RelayEndpoint ConfiguredRelay() {
  const ProgramConfig config = CurrentProgramConfig();
  RelayEndpoint endpoint{
      ConfigOr(config, ConfigKey::kRelayAddress, SX_RELAY_ADDRESS).value,
      kRelayPort};
  // A relay port set in the config replaces kRelayPort; the address falls back to SX_RELAY_ADDRESS
  // when unset.
  if (const auto& port = config.Get(ConfigKey::kRelayPort)) {
    endpoint.port = *ParseConfigPort(port->value);
  }
  return endpoint;
}

std::string DescribeConfiguredRelay() {
  const ProgramConfig config = CurrentProgramConfig();
  const ConfigValue address =
      ConfigOr(config, ConfigKey::kRelayAddress, SX_RELAY_ADDRESS);
  const ConfigValue port =
      ConfigOr(config, ConfigKey::kRelayPort, std::to_string(kRelayPort));
  // Each value is followed by where it came from, as DescribeConfigOrigin words it.
  return address.value + " (" + DescribeConfigOrigin(address) + "), порт " +
         port.value + " (" + DescribeConfigOrigin(port) + ")";
}

std::shared_ptr<Socket> ConnectRelay() {
  const RelayEndpoint relay = ConfiguredRelay();
  std::shared_ptr<Socket> socket;
  try {
    socket = ConnectRaw(relay.address, relay.port);
  } catch (const std::runtime_error& e) {
    // The user has to know which relay this program was set up with.
    throw std::runtime_error("Relay " + relay.address + ":" +
                             std::to_string(relay.port) +
                             " unreachable: " + e.what());
  }
  // Set before the socket is returned and shared, as Socket::relayed requires.
  socket->set_relayed(true);
  // A failed timeout setup throws, and the socket is released with the shared pointer.
  if (!SetSocketTimeouts(socket->handle(), kRelayStreamTimeout)) {
    throw std::runtime_error("Relay socket timeout setup failed");
  }
  SetReceiveBuffer(socket->handle(), kRelayReceiveBuffer);
  return socket;
}

RelayRegistration RegisterHost(std::chrono::milliseconds reply_limit) {
  // The id stays empty until the reply has been checked.
  RelayRegistration registration{ConnectRelay(), {}};
  SendRelayLine(*registration.socket, kRelayHostRequest);
  const std::string reply =
      ReadRelayLine(*registration.socket, kNeverCancelled, reply_limit);
  // The reply must be kRelayIdPrefix followed by text that IsRelayId accepts; the ID is what
  // follows the prefix.
  if (!reply.starts_with(kRelayIdPrefix) ||
      !IsRelayId(std::string_view(reply).substr(kRelayIdPrefix.size()))) {
    throw std::runtime_error("Invalid relay ID");
  }
  registration.id = reply.substr(kRelayIdPrefix.size());
  return registration;
}

void WaitForPartner(const Socket& socket, const std::atomic<bool>& stop,
                    std::chrono::milliseconds limit) {
  // `stop` lets the Host give up waiting; a cancel, a timeout or any other line throws.
  if (!IsPairedReply(ReadRelayLine(socket, stop, limit))) {
    throw std::runtime_error("Relay pairing failed");
  }
}

std::shared_ptr<Socket> JoinHost(std::string_view id,
                                 std::chrono::milliseconds reply_limit) {
  // Checked before any connection is made.
  if (!IsRelayId(id)) {
    throw std::runtime_error("Enter the 12-character Internet ID");
  }
  std::shared_ptr<Socket> socket = ConnectRelay();
  // The join line is kRelayJoinPrefix, the ID and a line feed.
  SendRelayLine(*socket,
                std::string(kRelayJoinPrefix) + std::string(id) + "\n");
  if (!IsPairedReply(ReadRelayLine(*socket, kNeverCancelled, reply_limit))) {
    throw std::runtime_error("Relay pairing failed");
  }
  return socket;
}

std::string ReadRelayLine(const Socket& socket, const std::atomic<bool>& cancel,
                          std::chrono::milliseconds limit) {
  // One deadline per line; every wait below counts against it.
  const Clock::time_point deadline = Clock::now() + limit;
  std::string line;
  // A cancel or a line longer than kMaxRelayLine ends the loop and reaches the final throw.
  while (!cancel.load() && line.size() <= kMaxRelayLine) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    // Waits at most 100 ms, or what is left if less, rounded up so 0.4 ms left waits 1 ms rather
    // than 0.
    const SocketWait wait = WaitReadable(
        socket.handle(),
        std::min(kCancelPoll,
                 std::chrono::ceil<std::chrono::milliseconds>(left)));
    if (wait == SocketWait::kFailed) throw std::runtime_error("Relay stopped");
    // A timed-out wait only loops back to recheck the cancel flag and the deadline.
    if (wait == SocketWait::kTimeout) continue;
    char byte;
    // Anything but one byte, including 0 when the relay closes the stream, is reported with
    // kClosed.
    if (ReceiveSome(socket.handle(), &byte, 1) != 1)
      throw std::runtime_error(std::string(kClosed));
    if (byte == '\n') return line;
    // Only printable ASCII is accepted; where char is signed, bytes of 0x80 and above are negative
    // and fail the first test.
    if (byte < 0x20 || byte > 0x7E) {
      throw std::runtime_error("Invalid relay reply");
    }
    line += byte;
  }
  // Reached on cancel, an expired deadline or an overlong line.
  throw std::runtime_error("Relay timeout or cancelled");
}

uint32_t RelayRttMicros(const Socket& socket) {
  // Direct LAN sockets report 0, as does a failed measurement.
  if (!socket.relayed()) return 0;
  return RoundTripMicros(socket.handle()).value_or(0);
}

}  // namespace solvanexus::lan
