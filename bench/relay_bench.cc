// relay-bench: bulk throughput through the relay compared in the same run
// with a direct loopback stream and with haproxy in TCP mode (as it comes,
// and splicing as the relay does), and the relay process's memory per
// waiting Host and per active pair. Starts solvanexus-relay and haproxy
// itself on loopback; all traffic stays there.
//
//   relay-bench [--megabytes N] [--rounds N] [--streams N] [--hosts N]
//               [--pairs N] [--pipe-kib N] [--threads N] [--relay PROGRAM]
//               [--relay-cpus LIST] [--haproxy PROGRAM]
//   relay-bench --latency PAIRS RATE [--seconds N] [--period-ms N]
//               [--pipe-kib N] [--threads N] [--relay PROGRAM]
//               [--relay-cpus LIST]
//
// Throughput: one stream at a time, then --streams (4) at once, the best of
// the rounds for each path, with the processor time of the process in the
// middle. The latency mode loads PAIRS relayed pairs with RATE MB/s each,
// one way, in bursts every 10 ms (--period-ms), and meanwhile measures
// 64-byte round trips through one more relayed pair and over a direct
// loopback connection. It prints what the load delivered and how busy its
// busiest thread was, so a run in which the load tool itself saturates
// shows as such. --relay-cpus starts the relay under taskset on those
// processors.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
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
  int streams = 4;
  int hosts = 2000;
  int pairs = 500;
  // The programs and the relay's settings; 0 keeps the relay's default.
  std::string program = SX_RELAY_PROGRAM;
  std::string relay_cpus;
  std::string haproxy = "/usr/sbin/haproxy";
  int pipe_kib = 0;
  int threads = 0;
  // Latency mode: loaded pairs (0: throughput mode), MB/s each, duration,
  // time between bursts.
  int latency_pairs = 0;
  double rate = 1;
  int seconds = 5;
  int period_ms = 10;
};

// A child process whose output goes to a temporary file; ended with SIGTERM.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    char log_path[] = "/tmp/relay-bench-XXXXXX";
    const int log = mkstemp(log_path);
    if (log < 0) throw std::runtime_error("cannot create the log file");
    log_path_ = log_path;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int failed =
        posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(log);
    if (failed != 0) {
      unlink(log_path_.c_str());
      throw std::runtime_error("cannot start " + args[0]);
    }
  }
  ~Child() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    unlink(log_path_.c_str());
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::string LogText() const {
    std::ifstream text(log_path_);
    return std::string((std::istreambuf_iterator<char>(text)),
                       std::istreambuf_iterator<char>());
  }

  // Processor time the process has used so far, in seconds.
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

  // Resident memory of the process in bytes.
  std::size_t ResidentBytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) << 10;
    }
    return 0;
  }

 private:
  pid_t pid_ = 0;
  std::string log_path_;
};

std::vector<std::string> RelayArgs(const Settings& settings) {
  std::vector<std::string> args;
  if (!settings.relay_cpus.empty()) {
    // taskset runs the relay in its own process, so figures stay the relay's.
    args = {"taskset", "-c", settings.relay_cpus};
  }
  args.insert(args.end(), {settings.program, "--listen", "127.0.0.1:0",
                           "--max-connections", "20000", "--max-per-address",
                           "20000", "--max-waiting-per-address", "20000"});
  if (settings.pipe_kib > 0) {
    args.insert(args.end(), {"--pipe-kib", std::to_string(settings.pipe_kib)});
  }
  if (settings.threads > 0) {
    args.insert(args.end(), {"--threads", std::to_string(settings.threads)});
  }
  return args;
}

// solvanexus-relay on 127.0.0.1 and a free port.
class RelayProcess : public Child {
 public:
  explicit RelayProcess(const Settings& settings) : Child(RelayArgs(settings)) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (port_ == 0 && Clock::now() < deadline) {
      const std::string log = LogText();
      const std::size_t at = log.find("listening on 127.0.0.1:");
      if (at != std::string::npos) port_ = std::stoi(log.substr(at + 23));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port_ == 0) throw std::runtime_error("the relay did not start");
  }

  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
};

void SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

struct StreamPair {
  SocketPtr from;
  SocketPtr to;
};

// Streams `bytes` through each pair at once (a writer and a reader thread
// per pair); returns the MB/s of all together.
double Stream(const std::vector<StreamPair>& pairs, std::size_t bytes) {
  const std::vector<char> chunk(kChunk, 'x');
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (const StreamPair& pair : pairs) {
    threads.emplace_back([&chunk, &pair, bytes] {
      for (std::size_t sent = 0; sent < bytes; sent += kChunk) {
        SendAll(pair.from->handle(), chunk.data(),
                std::min(kChunk, bytes - sent));
      }
    });
    threads.emplace_back([&pair, bytes] {
      std::vector<char> sink(kChunk);
      std::size_t received = 0;
      while (received < bytes) {
        const ssize_t n = recv(pair.to->handle(), sink.data(), sink.size(), 0);
        if (n <= 0) throw std::runtime_error("receive failed");
        received += static_cast<std::size_t>(n);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(bytes * pairs.size()) / seconds / 1e6;
}

// The receive buffer a relayed socket gets.
void LikeRelayed(const lan::Socket& socket) {
  const int buffer = lan::kRelayReceiveBuffer;
  setsockopt(socket.handle(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
}

SocketPtr Accept(const lan::Socket& listener) {
  std::atomic<bool> stop{false};
  SocketPtr accepted =
      lan::AcceptPrivatePeer(listener, stop, std::chrono::seconds(5));
  LikeRelayed(*accepted);
  return accepted;
}

// A direct loopback stream with the socket options of a relayed one.
StreamPair DirectPair() {
  SocketPtr listener = lan::ListenOn("127.0.0.1", 0);
  SocketPtr client = lan::ConnectRaw("127.0.0.1", lan::LocalPort(*listener));
  LikeRelayed(*client);
  return {client, Accept(*listener)};
}

StreamPair JoinPair() {
  lan::RelayRegistration host = lan::RegisterHost();
  SocketPtr viewer = lan::JoinHost(host.id);
  std::atomic<bool> stop{false};
  lan::WaitForPartner(*host.socket, stop);
  return {host.socket, viewer};
}

// haproxy in TCP mode on a free loopback port, forwarding every connection
// to `backend_port`: with its defaults (a thread per processor, copies
// through user space) or also splicing both ways, as the relay does.
class HaproxyProcess {
 public:
  HaproxyProcess(const std::string& program, uint16_t backend_port,
                 bool splice) {
    port_ = FreePort();
    char path[] = "/tmp/relay-bench-haproxy-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot create the haproxy file");
    config_path_ = path;
    const std::string config =
        std::string("global\n  maxconn 4000\ndefaults\n  mode tcp\n") +
        (splice ? "  option splice-request\n  option splice-response\n" : "") +
        "  timeout connect 5s\n  timeout client 60s\n  timeout server 60s\n"
        "listen relay\n  bind 127.0.0.1:" +
        std::to_string(port_) +
        "\n  server backend 127.0.0.1:" + std::to_string(backend_port) + "\n";
    const bool written = write(fd, config.data(), config.size()) ==
                         static_cast<ssize_t>(config.size());
    close(fd);
    if (!written) throw std::runtime_error("cannot write the haproxy file");
    child_ = std::make_unique<Child>(
        std::vector<std::string>{program, "-db", "-f", config_path_});
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (!Listening()) {
      if (Clock::now() > deadline) {
        throw std::runtime_error("haproxy did not start: " + child_->LogText());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~HaproxyProcess() {
    child_.reset();
    unlink(config_path_.c_str());
  }

  uint16_t port() const { return port_; }
  double CpuSeconds() const { return child_->CpuSeconds(); }

 private:
  static uint16_t FreePort() {
    return lan::LocalPort(*lan::ListenOn("127.0.0.1", 0));
  }
  // From the kernel's socket table: a probe connection would reach the
  // backend, which accepts only the measured streams.
  bool Listening() const {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A",
                  port_);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
      if (line.find(wanted) != std::string::npos) return true;
    }
    return false;
  }

  uint16_t port_ = 0;
  std::string config_path_;
  std::unique_ptr<Child> child_;
};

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

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// What one load thread did while the round trips were measured.
struct LoadFigures {
  std::atomic<bool> measuring{false};
  std::atomic<std::uint64_t> received{0};
  double cpu_seconds = 0;
};

// Sends one burst every `period` on each Host socket of `pairs` and drains
// the Viewer sockets, until `stop`; counts what arrives and its own
// processor time while `figures.measuring`.
void Load(const std::vector<StreamPair>& pairs, std::size_t burst,
          std::chrono::milliseconds period, const std::atomic<bool>& stop,
          LoadFigures& figures) {
  const std::vector<char> chunk(burst, 'z');
  std::vector<char> sink(256 << 10);
  Clock::time_point tick = Clock::now();
  bool measured = false;
  double cpu_start = 0;
  while (!stop) {
    if (figures.measuring != measured) {
      measured = figures.measuring;
      if (measured) {
        cpu_start = ThreadCpuSeconds();
      } else {
        figures.cpu_seconds = ThreadCpuSeconds() - cpu_start;
      }
    }
    for (const StreamPair& pair : pairs) {
      SendAll(pair.from->handle(), chunk.data(), chunk.size());
    }
    tick += period;
    while (!stop) {
      for (const StreamPair& pair : pairs) {
        ssize_t n;
        while ((n = recv(pair.to->handle(), sink.data(), sink.size(),
                         MSG_DONTWAIT)) > 0) {
          if (measured) figures.received += static_cast<std::uint64_t>(n);
        }
      }
      if (Clock::now() >= tick) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
}

int RunLatency(const Settings& settings, const RelayProcess& relay) {
  constexpr int kLoadThreads = 4;
  const std::chrono::milliseconds period(settings.period_ms);
  const auto burst = static_cast<std::size_t>(
      settings.rate * 1e6 * std::chrono::duration<double>(period).count());
  std::vector<std::vector<StreamPair>> groups(kLoadThreads);
  for (int i = 0; i < settings.latency_pairs; ++i) {
    groups[i % kLoadThreads].push_back(JoinPair());
  }
  StreamPair relayed = JoinPair();
  StreamPair direct_pair = DirectPair();
  std::thread relayed_echo([&] { Echo(*relayed.from); });
  std::thread direct_echo([&] { Echo(*direct_pair.to); });

  std::atomic<bool> stop{false};
  std::vector<LoadFigures> figures(kLoadThreads);
  std::vector<std::thread> load;
  for (int i = 0; i < kLoadThreads; ++i) {
    load.emplace_back(
        [&, i] { Load(groups[i], burst, period, stop, figures[i]); });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // Settle.
  for (LoadFigures& f : figures) f.measuring = true;
  const double cpu_before = relay.CpuSeconds();
  const Clock::time_point start = Clock::now();
  std::vector<double> through_relay, direct;
  const Clock::time_point end = start + std::chrono::seconds(settings.seconds);
  while (Clock::now() < end) {
    through_relay.push_back(RoundTrip(*relayed.to));
    direct.push_back(RoundTrip(*direct_pair.from));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double relay_cpu = relay.CpuSeconds() - cpu_before;
  for (LoadFigures& f : figures) f.measuring = false;
  // Each load thread notes its processor time at its next burst.
  std::this_thread::sleep_for(2 * period + std::chrono::milliseconds(20));
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (std::thread& thread : load) thread.join();
  relayed.to->Shutdown();
  direct_pair.from->Shutdown();
  relayed_echo.join();
  direct_echo.join();

  std::uint64_t received = 0;
  double busiest = 0;
  for (const LoadFigures& f : figures) {
    received += f.received;
    busiest = std::max(busiest, f.cpu_seconds);
  }
  const double relay_p50 = Percentile(through_relay, 0.5);
  const double relay_p99 = Percentile(through_relay, 0.99);
  const double direct_p50 = Percentile(direct, 0.5);
  const double direct_p99 = Percentile(direct, 0.99);
  std::printf(
      "latency: %d pairs x %.2f MB/s (bursts of %zu bytes every %d ms), "
      "64-byte round trips: through the relay p50 %.0f us, p99 %.0f us; "
      "direct p50 %.0f us, p99 %.0f us; added p50 %.0f us, p99 %.0f us; "
      "%zu samples each; relay processor use %.0f %%; load delivered "
      "%.0f of %.0f MB/s, busiest load thread %.0f %%\n",
      settings.latency_pairs, settings.rate, burst, settings.period_ms,
      relay_p50, relay_p99, direct_p50, direct_p99, relay_p50 - direct_p50,
      relay_p99 - direct_p99, direct.size(), 100 * relay_cpu / settings.seconds,
      static_cast<double>(received) / seconds / 1e6,
      settings.latency_pairs * settings.rate, 100 * busiest / settings.seconds);
  return 0;
}

// One way through loopback: how to open a stream, and the processor time
// of the process in the middle (none for direct streams).
struct Path {
  std::string name;
  std::function<StreamPair()> open;
  std::function<double()> cpu_seconds;
  double best = 0;
  double cpu = 0;
};

void RunThroughput(const Settings& settings, const RelayProcess& relay) {
  SocketPtr backend = lan::ListenOn("127.0.0.1", 0);
  const auto proxied = [&backend](const HaproxyProcess& haproxy) {
    SocketPtr client = lan::ConnectRaw("127.0.0.1", haproxy.port());
    LikeRelayed(*client);
    return StreamPair{client, Accept(*backend)};
  };
  std::vector<std::unique_ptr<HaproxyProcess>> haproxies;
  std::vector<Path> paths = {
      {"direct", DirectPair, nullptr},
      {"relay", JoinPair, [&relay] { return relay.CpuSeconds(); }}};
  if (access(settings.haproxy.c_str(), X_OK) == 0) {
    for (const bool splice : {false, true}) {
      const HaproxyProcess& haproxy =
          *haproxies.emplace_back(std::make_unique<HaproxyProcess>(
              settings.haproxy, lan::LocalPort(*backend), splice));
      paths.push_back({splice ? "haproxy splicing" : "haproxy",
                       [&haproxy, proxied] { return proxied(haproxy); },
                       [&haproxy] { return haproxy.CpuSeconds(); }});
    }
  } else {
    std::printf("throughput: no haproxy at %s\n", settings.haproxy.c_str());
  }

  // One stream, then several at once: the best of a few rounds, the paths
  // in turn within each round.
  const std::size_t bytes = settings.megabytes << 20;
  const double gibibytes =
      static_cast<double>(settings.megabytes) / 1024 * settings.rounds;
  for (const int streams : {1, settings.streams}) {
    for (Path& path : paths) path.best = path.cpu = 0;
    for (int round = 0; round < settings.rounds; ++round) {
      for (Path& path : paths) {
        std::vector<StreamPair> pairs;
        for (int i = 0; i < streams; ++i) pairs.push_back(path.open());
        const double cpu_before = path.cpu_seconds ? path.cpu_seconds() : 0;
        path.best = std::max(path.best, Stream(pairs, bytes / streams));
        if (path.cpu_seconds) path.cpu += path.cpu_seconds() - cpu_before;
      }
    }
    std::printf("throughput, %d stream%s (%zu MiB, best of %d):", streams,
                streams == 1 ? "" : "s at once", settings.megabytes,
                settings.rounds);
    for (const Path& path : paths) {
      std::printf(" %s %.0f MB/s", path.name.c_str(), path.best);
      if (path.cpu_seconds) {
        std::printf(" (%.2f s processor per GiB)", path.cpu / gibibytes);
      }
      std::printf(";");
    }
    for (std::size_t i = 2; i < paths.size(); ++i) {
      std::printf(" relay/%s %.2f", paths[i].name.c_str(),
                  paths[1].best / paths[i].best);
    }
    std::printf("\n");
  }
}

void RunMemory(const Settings& settings, const RelayProcess& relay) {
  // Resident size before and after, divided by the count. The pairs stay
  // open while the Hosts register, so neither reuses memory the other freed.
  const std::size_t idle_rss = relay.ResidentBytes();
  std::vector<StreamPair> pairs;
  const std::vector<char> chunk(64 << 10, 'y');
  for (int i = 0; i < settings.pairs; ++i) {
    pairs.push_back(JoinPair());
    // Some traffic each way, so every pipe has carried data.
    SendAll(pairs.back().from->handle(), chunk.data(), chunk.size());
    SendAll(pairs.back().to->handle(), chunk.data(), chunk.size());
  }
  std::vector<char> sink(chunk.size());
  for (const StreamPair& pair : pairs) {
    for (const SocketPtr& side : {pair.from, pair.to}) {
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
}

int Run(const Settings& settings) {
  RaiseDescriptorLimit();
  RelayProcess relay(settings);
  setenv("SOLVANEXUS_RELAY_ADDRESS", "127.0.0.1", 1);
  setenv("SOLVANEXUS_RELAY_PORT", std::to_string(relay.port()).c_str(), 1);
  if (settings.latency_pairs > 0) return RunLatency(settings, relay);
  RunThroughput(settings, relay);
  RunMemory(settings, relay);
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
    if (option == "--relay-cpus") {
      settings.relay_cpus = argv[i + 1];
      continue;
    }
    if (option == "--haproxy") {
      settings.haproxy = argv[i + 1];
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
    } else if (option == "--streams") {
      settings.streams = static_cast<int>(value);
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
    } else if (option == "--period-ms") {
      settings.period_ms = static_cast<int>(value);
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
