// The relay client's line reader over a byte stream from a hostile relay:
// a returned line is the printable text before the first line feed, at most
// 63 characters, and nothing after that line feed is consumed.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/lan.h"
#include "net/relay_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // What the relay can send before the client stops reading, plus a little.
  if (size > 256) return 0;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
  solvanexus::lan::Socket reader(ends[0]);
  if (size > 0 && send(ends[1], data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  close(ends[1]);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::atomic<bool> never{false};
  std::string line;
  try {
    line =
        solvanexus::lan::ReadRelayLine(reader, never, std::chrono::seconds(5));
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (line.size() > 63 || input.substr(0, line.size() + 1) != line + "\n") {
    std::abort();
  }
  for (char c : line) {
    if (c < 0x20 || c > 0x7E) std::abort();
  }
  char rest[256];
  const ssize_t left = recv(reader.handle(), rest, sizeof rest, MSG_DONTWAIT);
  if (static_cast<std::size_t>(std::max<ssize_t>(left, 0)) !=
      size - line.size() - 1) {
    std::abort();
  }
  return 0;
}
