/*
 * Turns the relay's argument list into RelayOptions and supplies the --help text, rejecting
 * anything unknown or out of range with std::invalid_argument. ParseCommandLine walks the
 * arguments in order. Each valued option consumes the next argument, and numeric ones go to
 * ParseNumber with bounds chosen per option. --listen goes to ParseListen, which splits the
 * address from the port. A repeated option overwrites the earlier value. --help only sets a flag,
 * so arguments after it are still parsed and can still throw.
 */
#include "relay/relay_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>

namespace solvanexus::relay {
namespace {

// Accepts only plain decimal digits that fill the whole text. from_chars rejects a sign or a
// leading space, a trailing character leaves `end` short, and a value past 64 bits reports an
// error. For example "08" gives 8, while "8s", "-1" and the empty text all throw, as does any
// value outside [min, max].
std::uint64_t ParseNumber(std::string_view option, std::string_view text,
                          std::uint64_t min, std::uint64_t max) {
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      text.empty() || value < min || value > max) {
    throw std::invalid_argument(std::string(option) + " needs a number from " +
                                std::to_string(min) + " to " +
                                std::to_string(max));
  }
  return value;
}

void ParseListen(std::string_view text, RelayOptions& options) {
  // Splits at the last colon, and the part before it must parse as a dotted IPv4 address; with no
  // colon at all the text fails. Port 0 passes the range check, which leaves the choice of port to
  // the system.
  const std::size_t colon = text.rfind(':');
  in_addr parsed{};
  const std::string address(text.substr(0, colon));
  if (colon == std::string_view::npos ||
      inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    throw std::invalid_argument("--listen needs IPV4-ADDRESS:PORT");
  }
  options.address = address;
  options.port = static_cast<std::uint16_t>(
      ParseNumber("--listen", text.substr(colon + 1), 0, 65535));
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  RelayOptions& options = result.options;
  constexpr std::uint64_t kMaxSeconds = 86'400;
  constexpr std::uint64_t kMaxCount = 1'000'000;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help") {
      result.help = true;
      continue;
    }
    // Every option but --help takes the following argument as its value, and anything not in this
    // table is rejected before a value is looked for.
    static constexpr std::string_view kValued[] = {
        "--listen",          "--line-seconds",    "--wait-seconds",
        "--max-connections", "--max-per-address", "--max-waiting-per-address",
        "--pipe-kib",        "--threads"};
    if (std::find(std::begin(kValued), std::end(kValued), option) ==
        std::end(kValued)) {
      throw std::invalid_argument("unknown option " + option);
    }
    // A valued option given as the last argument has nothing left to consume.
    if (i + 1 == args.size()) {
      throw std::invalid_argument(option + " needs a value");
    }
    const std::string& value = args[++i];
    if (option == "--listen") {
      ParseListen(value, options);
    } else if (option == "--line-seconds") {
      // Whole seconds here, stored in the millisecond field of RelayOptions.
      options.line_limit =
          std::chrono::seconds(ParseNumber(option, value, 1, kMaxSeconds));
    } else if (option == "--wait-seconds") {
      options.wait_limit =
          std::chrono::seconds(ParseNumber(option, value, 1, kMaxSeconds));
    } else if (option == "--max-connections") {
      // The minimum is 2, the two connections that one pair holds.
      options.max_connections = ParseNumber(option, value, 2, kMaxCount);
    } else if (option == "--max-per-address") {
      options.max_connections_per_address =
          ParseNumber(option, value, 1, kMaxCount);
    } else if (option == "--pipe-kib") {
      // Converts KiB to bytes: 256 becomes 262144.
      options.pipe_size = ParseNumber(option, value, 4, 1024) << 10;
    } else if (option == "--threads") {
      options.max_threads = ParseNumber(option, value, 1, 256);
    } else {
      // Only --max-waiting-per-address is left in the table by this point.
      options.max_waiting_per_address =
          ParseNumber(option, value, 1, kMaxCount);
    }
  }
  return result;
}

std::string UsageText() {
  return R"(Usage: solvanexus-relay [OPTIONS]
Joins a Solvanexus Host and Viewer that cannot reach each other directly:
the Host registers and gets a 12-digit ID, the Viewer joins that ID, and the
relay then copies bytes between the two connections unchanged.

  --listen ADDRESS:PORT          IPv4 address and TCP port to listen on
                                 (default 0.0.0.0:51445)
  --line-seconds N               time a new connection has to send its
                                 request line (default 8)
  --wait-seconds N               time a registered Host waits for its
                                 Viewer (default 600)
  --max-connections N            open connections in all (default 4096)
  --max-per-address N            open connections from one source address
                                 (default 256)
  --max-waiting-per-address N    waiting Hosts from one source address
                                 (default 64)
  --pipe-kib N                   pipe size per direction of a pair in KiB,
                                 4 to 1024 (default 256)
  --threads N                    threads copying bytes for pairs: one per
                                 processor, at most N (default 4)
  --help                         show this text and exit

Logs one line per registration, pairing, refusal and closed pair to standard
error; stops cleanly on SIGINT and SIGTERM.
)";
}

}  // namespace solvanexus::relay
