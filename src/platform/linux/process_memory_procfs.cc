#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/linux/process_status.h"
#include "platform/process_memory.h"

namespace solvanexus {
namespace {

constexpr char kUnavailable[] = "Memory counters unavailable";

// The value of the line "<name>:  <number> kB" in bytes, if there is one.
std::optional<std::uint64_t> KilobyteField(std::string_view status,
                                           std::string_view name) {
  size_t start = 0;
  while (start < status.size()) {
    size_t end = status.find('\n', start);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(start, end - start);
    start = end + 1;
    if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
        line[name.size()] != ':') {
      continue;
    }
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      line.remove_prefix(1);
    }
    std::uint64_t kilobytes = 0;
    const auto [rest, error] =
        std::from_chars(line.data(), line.data() + line.size(), kilobytes);
    if (error != std::errc() ||
        std::string_view(rest, line.end() - rest) != " kB" ||
        kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) {
      return std::nullopt;
    }
    return kilobytes * 1024;
  }
  return std::nullopt;
}

std::uint64_t Require(std::optional<std::uint64_t> value) {
  if (!value) throw std::runtime_error(kUnavailable);
  return *value;
}

}  // namespace

ProcessMemory ParseProcessStatus(std::string_view status) {
  ProcessMemory memory;
  memory.working_set_bytes = Require(KilobyteField(status, "VmRSS"));
  memory.peak_working_set_bytes = Require(KilobyteField(status, "VmHWM"));
  const std::uint64_t anonymous = Require(KilobyteField(status, "RssAnon"));
  const std::uint64_t shared = Require(KilobyteField(status, "RssShmem"));
  if (anonymous > std::numeric_limits<std::uint64_t>::max() - shared) {
    throw std::runtime_error(kUnavailable);
  }
  memory.private_bytes = anonymous + shared;
  return memory;
}

ProcessMemory ReadProcessMemory() {
  std::ifstream file("/proc/self/status");
  if (!file.is_open()) throw std::runtime_error(kUnavailable);
  std::ostringstream text;
  text << file.rdbuf();
  return ParseProcessStatus(text.str());
}

}  // namespace solvanexus
