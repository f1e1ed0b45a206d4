// relay-bench: bulk throughput through the relay compared with a direct
// loopback stream in the same run, and the relay process's memory per
// waiting Host and per active pair. Starts solvanexus-relay itself on a
// free loopback port; all traffic stays on loopback.
//
//   relay-bench [--megabytes N] [--rounds N] [--hosts N] [--pairs N]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/endpoints.h"
#include "net/relay_client.h"

namespace solvanexus {
namespace {

using Clock = std::chrono::steady_clock;
using SocketPtr = std::shared_ptr<lan::Socket>;

constexpr std::size_t kChunk = 256 << 10;

struct Settings {
  std::size_t megabytes = 2048;
  int rounds = 3;
  int hosts = 2000;
  int pairs = 500;
};

// solvanexus-relay on 127.0.0.1 and a free port, logging to a file.
class RelayProcess {
 public:
  RelayProcess() {
    char log_path[] = "/tmp/relay-bench-XXXXXX";
    const int log = mkstemp(log_path);
    if (log < 0) throw std::runtime_error("cannot create the log file");
    log_path_ = log_path;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    const char* argv[] = {SX_RELAY_PROGRAM, "--listen",
                          "127.0.0.1:0",    "--max-connections",
                          "20000",          "--max-per-address",
                          "20000",          "--max-waiting-per-address",
                          "20000",          nullptr};
    if (posix_spawn(&pid_, SX_RELAY_PROGRAM, &actions, nullptr,
                    const_cast<char* const*>(argv), environ) != 0) {
      throw std::runtime_error("cannot start " SX_RELAY_PROGRAM);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(log);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (port_ == 0 && Clock::now() < deadline) {
      std::ifstream text(log_path_);
      for (std::string line; std::getline(text, line);) {
        const std::size_t at = line.find("listening on 127.0.0.1:");
        if (at != std::string::npos) port_ = std::stoi(line.substr(at + 23));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port_ == 0) throw std::runtime_error("the relay did not start");
  }
  ~RelayProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    unlink(log_path_.c_str());
  }

  uint16_t port() const { return port_; }

  // Processor time the relay process has used so far, in seconds.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)),
                     std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) user = std::stoull(field);
      if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / sysconf(_SC_CLK_TCK);
  }

  // Resident memory of the relay process in bytes.
  std::size_t ResidentBytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) << 10;
    }
    return 0;
  }

 private:
  pid_t pid_ = 0;
  uint16_t port_ = 0;
  std::string log_path_;
};

void SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Streams `bytes` from `from` to `to` on two threads; returns MB/s.
double Stream(const lan::Socket& from, const lan::Socket& to,
              std::size_t bytes) {
  const std::vector<char> chunk(kChunk, 'x');
  const Clock::time_point start = Clock::now();
  std::thread writer([&] {
    for (std::size_t sent = 0; sent < bytes; sent += kChunk) {
      SendAll(from.handle(), chunk.data(), std::min(kChunk, bytes - sent));
    }
  });
  std::vector<char> sink(kChunk);
  std::size_t received = 0;
  while (received < bytes) {
    const ssize_t n = recv(to.handle(), sink.data(), sink.size(), 0);
    if (n <= 0) throw std::runtime_error("receive failed");
    received += static_cast<std::size_t>(n);
  }
  writer.join();
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(bytes) / seconds / 1e6;
}

// A direct loopback stream with the socket options of a relayed one.
std::pair<SocketPtr, SocketPtr> DirectPair() {
  SocketPtr listener = lan::ListenOn("127.0.0.1", 0);
  SocketPtr client = lan::ConnectRaw("127.0.0.1", lan::LocalPort(*listener));
  std::atomic<bool> stop{false};
  SocketPtr server =
      lan::AcceptPrivatePeer(*listener, stop, std::chrono::seconds(5));
  for (const SocketPtr& socket : {client, server}) {
    const int buffer = lan::kRelayReceiveBuffer;
    setsockopt(socket->handle(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  return {client, server};
}

struct RelayedPair {
  SocketPtr host;
  SocketPtr viewer;
};

RelayedPair JoinPair() {
  lan::RelayRegistration host = lan::RegisterHost();
  SocketPtr viewer = lan::JoinHost(host.id);
  std::atomic<bool> stop{false};
  lan::WaitForPartner(*host.socket, stop);
  return {host.socket, viewer};
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int Run(const Settings& settings) {
  RaiseDescriptorLimit();
  RelayProcess relay;
  setenv("SOLVANEXUS_RELAY_ADDRESS", "127.0.0.1", 1);
  setenv("SOLVANEXUS_RELAY_PORT", std::to_string(relay.port()).c_str(), 1);

  // Throughput: the best of a few rounds each, alternating.
  const std::size_t bytes = settings.megabytes << 20;
  double direct = 0, relayed = 0;
  const double cpu_before = relay.CpuSeconds();
  for (int round = 0; round < settings.rounds; ++round) {
    auto [client, server] = DirectPair();
    direct = std::max(direct, Stream(*client, *server, bytes));
    RelayedPair pair = JoinPair();
    relayed = std::max(relayed, Stream(*pair.host, *pair.viewer, bytes));
  }
  const double relay_cpu = relay.CpuSeconds() - cpu_before;
  std::printf(
      "throughput: direct %.0f MB/s, through the relay %.0f MB/s (%.1f %%), "
      "%zu MiB per stream, best of %d; relay processor time %.2f s per "
      "GiB\n",
      direct, relayed, 100 * relayed / direct, settings.megabytes,
      settings.rounds,
      relay_cpu /
          (static_cast<double>(settings.megabytes) / 1024 * settings.rounds));

  // Memory: resident size before and after, divided by the count. The
  // pairs stay open while the Hosts register, so neither reuses memory the
  // other freed.
  const std::size_t idle_rss = relay.ResidentBytes();
  std::vector<RelayedPair> pairs;
  const std::vector<char> chunk(64 << 10, 'y');
  for (int i = 0; i < settings.pairs; ++i) {
    pairs.push_back(JoinPair());
    // Some traffic each way, so every pipe has carried data.
    SendAll(pairs.back().host->handle(), chunk.data(), chunk.size());
    SendAll(pairs.back().viewer->handle(), chunk.data(), chunk.size());
  }
  std::vector<char> sink(chunk.size());
  for (const RelayedPair& pair : pairs) {
    for (const SocketPtr& side : {pair.host, pair.viewer}) {
      if (recv(side->handle(), sink.data(), sink.size(), MSG_WAITALL) !=
          static_cast<ssize_t>(sink.size())) {
        throw std::runtime_error("pair traffic lost");
      }
    }
  }
  const std::size_t paired_rss = relay.ResidentBytes();
  std::vector<lan::RelayRegistration> hosts;
  for (int i = 0; i < settings.hosts; ++i) hosts.push_back(lan::RegisterHost());
  const std::size_t waiting_rss = relay.ResidentBytes();
  std::printf(
      "memory: relay resident %zu KiB after the throughput runs; %.0f bytes "
      "per active pair (%d pairs, 64 KiB each way); %.0f bytes per waiting "
      "Host (%d Hosts); kernel socket and pipe buffers not included\n",
      idle_rss >> 10,
      static_cast<double>(paired_rss - idle_rss) / settings.pairs,
      settings.pairs,
      static_cast<double>(waiting_rss - paired_rss) / settings.hosts,
      settings.hosts);
  return 0;
}

}  // namespace
}  // namespace solvanexus

int main(int argc, char** argv) {
  solvanexus::Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const long value = std::atol(argv[i + 1]);
    if (value <= 0) {
      std::fprintf(stderr, "%s needs a positive number\n", argv[i]);
      return 2;
    }
    if (option == "--megabytes") {
      settings.megabytes = static_cast<std::size_t>(value);
    } else if (option == "--rounds") {
      settings.rounds = static_cast<int>(value);
    } else if (option == "--hosts") {
      settings.hosts = static_cast<int>(value);
    } else if (option == "--pairs") {
      settings.pairs = static_cast<int>(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  try {
    return solvanexus::Run(settings);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "relay-bench: %s\n", error.what());
    return 1;
  }
}
