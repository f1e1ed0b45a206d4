// relay-bench: bulk throughput through the relay compared with a direct
// loopback stream in the same run, and the relay process's memory per
// waiting Host and per active pair. Starts solvanexus-relay itself on a
// free loopback port; all traffic stays on loopback.
//
//   relay-bench [--megabytes N] [--rounds N] [--hosts N] [--pairs N]
//               [--pipe-kib N] [--threads N] [--relay PROGRAM]
//   relay-bench --latency PAIRS RATE [--seconds N] [--pipe-kib N]
//               [--threads N] [--relay PROGRAM]
//
// The latency mode loads PAIRS relayed pairs with RATE MB/s each, one way,
// in bursts every 10 ms, and meanwhile measures 64-byte round trips through
// one more relayed pair and over a direct loopback connection.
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
  // The relay program and its settings; 0 keeps the relay's default.
  std::string program = SX_RELAY_PROGRAM;
  int pipe_kib = 0;
  int threads = 0;
  // Latency mode: loaded pairs (0: throughput mode), MB/s each, duration.
  int latency_pairs = 0;
  double rate = 1;
  int seconds = 5;
};

// solvanexus-relay on 127.0.0.1 and a free port, logging to a file.
class RelayProcess {
 public:
  explicit RelayProcess(const Settings& settings) {
    char log_path[] = "/tmp/relay-bench-XXXXXX";
    const int log = mkstemp(log_path);
    if (log < 0) throw std::runtime_error("cannot create the log file");
    log_path_ = log_path;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    std::vector<std::string> args = {
        SX_RELAY_PROGRAM, "--listen",
        "127.0.0.1:0",    "--max-connections",
        "20000",          "--max-per-address",
        "20000",          "--max-waiting-per-address",
        "20000"};
    if (settings.pipe_kib > 0) {
      args.insert(args.end(),
                  {"--pipe-kib", std::to_string(settings.pipe_kib)});
    }
    if (settings.threads > 0) {
      args.insert(args.end(), {"--threads", std::to_string(settings.threads)});
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) !=
        0) {
      throw std::runtime_error("cannot start " + settings.program);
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

// Answers each 64-byte ping on `socket` until the stream ends.
void Echo(const lan::Socket& socket) {
  char ping[64];
  while (recv(socket.handle(), ping, sizeof ping, MSG_WAITALL) ==
         static_cast<ssize_t>(sizeof ping)) {
    SendAll(socket.handle(), ping, sizeof ping);
  }
}

// One 64-byte round trip to an Echo, in microseconds.
double RoundTrip(const lan::Socket& socket) {
  char ping[64] = {};
  const Clock::time_point start = Clock::now();
  SendAll(socket.handle(), ping, sizeof ping);
  if (recv(socket.handle(), ping, sizeof ping, MSG_WAITALL) !=
      static_cast<ssize_t>(sizeof ping)) {
    throw std::runtime_error("ping lost");
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start)
      .count();
}

double Percentile(std::vector<double>& samples, double fraction) {
  const std::size_t at = std::min(
      samples.size() - 1, static_cast<std::size_t>(fraction * samples.size()));
  std::nth_element(samples.begin(), samples.begin() + at, samples.end());
  return samples[at];
}

// Sends one burst every 10 ms on each Host socket of `pairs` and drains the
// Viewer sockets, until `stop`.
void Load(const std::vector<RelayedPair>& pairs, std::size_t burst,
          const std::atomic<bool>& stop) {
  const std::vector<char> chunk(burst, 'z');
  std::vector<char> sink(256 << 10);
  Clock::time_point tick = Clock::now();
  while (!stop) {
    for (const RelayedPair& pair : pairs) {
      SendAll(pair.host->handle(), chunk.data(), chunk.size());
    }
    tick += std::chrono::milliseconds(10);
    while (!stop) {
      for (const RelayedPair& pair : pairs) {
        while (recv(pair.viewer->handle(), sink.data(), sink.size(),
                    MSG_DONTWAIT) > 0) {
        }
      }
      if (Clock::now() >= tick) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
}

int RunLatency(const Settings& settings, const RelayProcess& relay) {
  constexpr int kLoadThreads = 4;
  const std::size_t burst =
      static_cast<std::size_t>(settings.rate * 1e6 / 100);  // Per 10 ms.
  std::vector<std::vector<RelayedPair>> groups(kLoadThreads);
  for (int i = 0; i < settings.latency_pairs; ++i) {
    groups[i % kLoadThreads].push_back(JoinPair());
  }
  RelayedPair relayed = JoinPair();
  auto [client, server] = DirectPair();
  std::thread relayed_echo([&] { Echo(*relayed.host); });
  std::thread direct_echo([&, server = server] { Echo(*server); });

  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (const auto& group : groups) {
    load.emplace_back([&] { Load(group, burst, stop); });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // Settle.
  const double cpu_before = relay.CpuSeconds();
  std::vector<double> through_relay, direct;
  const Clock::time_point end =
      Clock::now() + std::chrono::seconds(settings.seconds);
  while (Clock::now() < end) {
    through_relay.push_back(RoundTrip(*relayed.viewer));
    direct.push_back(RoundTrip(*client));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double relay_cpu = relay.CpuSeconds() - cpu_before;
  stop = true;
  for (std::thread& thread : load) thread.join();
  relayed.viewer->Shutdown();
  client->Shutdown();
  relayed_echo.join();
  direct_echo.join();
  std::printf(
      "latency: %d pairs x %.2f MB/s (bursts of %zu bytes every 10 ms), "
      "64-byte round trips: through the relay p50 %.0f us, p99 %.0f us; "
      "direct p50 %.0f us, p99 %.0f us; %zu samples each; relay processor "
      "use %.0f %%\n",
      settings.latency_pairs, settings.rate, burst,
      Percentile(through_relay, 0.5), Percentile(through_relay, 0.99),
      Percentile(direct, 0.5), Percentile(direct, 0.99), direct.size(),
      100 * relay_cpu / settings.seconds);
  return 0;
}

int Run(const Settings& settings) {
  RaiseDescriptorLimit();
  RelayProcess relay(settings);
  setenv("SOLVANEXUS_RELAY_ADDRESS", "127.0.0.1", 1);
  setenv("SOLVANEXUS_RELAY_PORT", std::to_string(relay.port()).c_str(), 1);
  if (settings.latency_pairs > 0) return RunLatency(settings, relay);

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
  int first = 1;
  if (argc >= 4 && std::string(argv[1]) == "--latency") {
    settings.latency_pairs = std::atoi(argv[2]);
    settings.rate = std::atof(argv[3]);
    if (settings.latency_pairs <= 0 || settings.rate <= 0) {
      std::fprintf(stderr, "--latency needs PAIRS and RATE (MB/s)\n");
      return 2;
    }
    first = 4;
  }
  for (int i = first; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--relay") {
      settings.program = argv[i + 1];
      continue;
    }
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
    } else if (option == "--pipe-kib") {
      settings.pipe_kib = static_cast<int>(value);
    } else if (option == "--threads") {
      settings.threads = static_cast<int>(value);
    } else if (option == "--seconds") {
      settings.seconds = static_cast<int>(value);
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
