#ifndef SOLVANEXUS_RELAY_RELAY_OPTIONS_H_
#define SOLVANEXUS_RELAY_RELAY_OPTIONS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/relay_protocol.h"

namespace solvanexus::relay {

struct RelayOptions {
  // IPv4 address and TCP port to listen on; port 0 picks a free one.
  std::string address = "0.0.0.0";
  std::uint16_t port = lan::kRelayPort;
  // Time a new connection has to deliver its request line.
  std::chrono::milliseconds line_limit = std::chrono::seconds(8);
  // Time a registered Host waits for its Viewer.
  std::chrono::milliseconds wait_limit = std::chrono::seconds(600);
  // Open connections in all, and from one source address.
  std::size_t max_connections = 4096;
  std::size_t max_connections_per_address = 256;
  // Registered Hosts waiting at once from one source address.
  std::size_t max_waiting_per_address = 64;
  // Bytes of the pipe that carries each direction of a pair: what a stalled
  // reader can leave in the relay's kernel memory, beside socket buffers.
  std::size_t pipe_size = 256 << 10;
  // Threads that copy bytes for pairs: one per processor, at most this many.
  std::size_t max_threads = 4;
  // Receives one line per event (no line feed); called on the serving
  // thread. Empty: lines go to standard error with a time stamp.
  std::function<void(std::string_view)> log;
};

struct CommandLine {
  bool help = false;
  RelayOptions options;
};

// Parses the program's arguments (without the program name). Throws
// std::invalid_argument with a one-line reason on anything it does not take.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints.
std::string UsageText();

}  // namespace solvanexus::relay

#endif  // SOLVANEXUS_RELAY_RELAY_OPTIONS_H_
