// service-bench: heartbeats of simulated club computers against
// solvanexus-service on loopback, with an ECDSA P-256 and an RSA-2048
// certificate made at run time. Each computer has its own installation
// secret, registered first; computers talk from 127.0.0.2-127.0.0.254 as
// a club network behind many addresses would, with TLS 1.2 like the program
// (--tls13 lets them use TLS 1.3). Prints one JSON line per
// figure:
//   keep-alive: requests/s, p50/p99 latency, service CPU per request;
//   new connection per request (full TLS handshake each): the same;
//   wrk on the same service (keep-alive, and Connection: close) when wrk
//   is installed;
//   sign-in: a wrong password for a known and for an unknown name (ratio);
//   under attack: 300 idle + 64 slow connections and a chunked 256 MiB
//   body from 127.0.1.200 while 127.0.0.3 sends requests; their worst
//   latency;
//   idle memory: the service's resident memory per idle TLS connection.
//
//   service-bench [--pcs N] [--connections N] [--threads N] [--seconds N]
//                 [--runs keep-alive,new-connection,wrk,sign-in,attack,
//                         idle-memory]
//                 [--tls13]
//                 [--service PROGRAM] [--db postgresql://...]
//                 [--instances N]
//   --db runs the service on that PostgreSQL database instead of a SQLite
//   file; --instances N > 1 runs N services on it behind haproxy (TCP,
//   round robin; the computers register directly with the first one, as
//   haproxy shows the services one address).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "service/test_ca.h"

// Runs the service program, or several copies behind haproxy, on loopback with a freshly issued
// ECDSA and then RSA certificate, registers every simulated computer, and prints one JSON line per
// figure to stdout. Main parses Settings and builds one client SSL_CTX that trusts the test root.
// For each certificate it starts a ServiceProcess, calls Register, then the chosen runs in a fixed
// order, with the sign-in, attack and idle-memory runs done only for the ECDSA certificate. Every
// run talks through the blocking Connection with requests built by Post, and Measure times the
// threaded runs and reads service CPU from /proc. Registration must come before the heartbeat
// runs, since each heartbeat carries the secret SecretOf derives from the computer's index;
// environ hands this process's environment to every spawned child.
extern char** environ;

namespace solvanexus {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Command-line settings with their defaults. pcs is how many computers are registered and cycled
// through, connections is the keep-alive connection count (half of it becomes the thread count of
// the new-connection run), and runs is a comma-separated list matched by whole names.
struct Settings {
  int pcs = 2000;
  int connections = 64;
  int threads = 8;
  int seconds = 10;
  std::string runs = "keep-alive,new-connection,wrk,sign-in,attack,idle-memory";
  bool tls13 = false;
  // Default from the SX_SERVICE_PROGRAM macro given at build time; --service replaces it.
  std::string program = SX_SERVICE_PROGRAM;
  std::string db;
  // More than one requires --db, which Main checks; every instance is spawned on the same
  // database.
  int instances = 1;
};

std::string SourceOf(int index) {
  return "127.0.0." + std::to_string(2 + index % 253);
}

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The 1, 5 and 15 minute load averages, the first three fields of /proc/loadavg, printed with each
// figure to show how busy the host was.
std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// solvanexus-service on 127.0.0.1 and a free port, its log in a file; or
// several on one PostgreSQL database behind haproxy.
class ServiceProcess {
 public:
  // Without --db a fresh SQLite file in the folder is used, removed first so each certificate's
  // service starts empty. The owner account is then added through add-account with the password on
  // stdin, and the instances are spawned one after another, each waiting for its port to appear in
  // its log. Any failure stops the children already started before rethrowing, because a
  // destructor does not run for a constructor that throws.
  ServiceProcess(const Settings& settings, const std::filesystem::path& folder,
                 const testing::IssuedCertificate& certificate) {
    const std::string database =
        settings.db.empty() ? (folder / "service.db").string() : settings.db;
    if (settings.db.empty()) std::filesystem::remove(database);
    // Run sends the add-account step's stderr here, so this must be set before that call.
    log_path_ = folder / "service.log";
    // A shared database may hold the account from an earlier run.
    if (!Run(settings.program,
             {"add-account", "--db", database, "--username", "owner", "--club",
              "Club"},
             "pw\n") &&
        settings.db.empty()) {
      // Only fatal for the private SQLite file, which was just removed and so cannot already hold
      // the account.
      throw std::runtime_error(settings.program + " add-account failed");
    }
    try {
      // std::max makes an --instances of 0 or less still start one service.
      for (int i = 0; i < std::max(settings.instances, 1); ++i) {
        const auto log = folder / ("service-" + std::to_string(i) + ".log");
        // Port 0 lets the kernel choose a free port; ListeningPort then reads the chosen port from
        // this instance's log.
        pids_.push_back(Spawn(
            settings.program,
            {"--db", database, "--cert", certificate.certificate.string(),
             "--key", certificate.key.string(), "--listen", "127.0.0.1:0"},
            log));
        ports_.push_back(ListeningPort(log));
      }
      // Only several services get a balancer; with one, port() and direct_port() return the same
      // port.
      if (ports_.size() > 1) StartBalancer(folder);
    } catch (...) {
      Stop();
      throw;
    }
  }
  // Stops every child, haproxy included, since it is also in pids_.
  ~ServiceProcess() { Stop(); }

  // Where the computers send their requests (the balancer when there is
  // one), and the first service itself.
  std::uint16_t port() const { return ports_.size() > 1 ? front_ : ports_[0]; }
  // Registration uses this port, so it reaches the first service directly rather than going
  // through haproxy.
  std::uint16_t direct_port() const { return ports_[0]; }

  // Resident memory of the (first) service, in bytes.
  double ResidentBytes() const {
    // VmRSS is given in kB, so the number after the label is multiplied by 1024; stod skips the
    // leading spaces and stops at " kB". Returns 0 when no VmRSS line is read.
    std::ifstream file("/proc/" + std::to_string(pids_[0]) + "/status");
    std::string line;
    while (std::getline(file, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    }
    return 0;
  }

  // User plus system CPU time of the services (and the balancer) so far, in
  // seconds.
  double CpuSeconds() const {
    double total = 0;
    for (const pid_t pid : pids_) {
      std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(file)), {});
      // The command name in parentheses may contain spaces, so parsing starts two characters after
      // the last ')', at the state field, which is field 3 of /proc/pid/stat.
      std::istringstream fields(text.substr(text.rfind(')') + 2));
      std::string field;
      long long utime = 0, stime = 0;
      // Fields 14 and 15 are utime and stime in clock ticks; dividing by _SC_CLK_TCK gives
      // seconds, e.g. 250 + 50 ticks at 100 ticks per second is 3.0 s.
      for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
      }
      total += static_cast<double>(utime + stime) /
               static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return total;
  }

 private:
  // Starts program with posix_spawn, which does no PATH search, so program must be a path. stderr
  // is truncated into log and stdout goes to /dev/null; when input is a descriptor it becomes
  // stdin. The argv pointers point into program and args, which outlive the call. Throws if the
  // spawn fails and leaves reaping the child to the caller.
  static pid_t Spawn(const std::string& program,
                     const std::vector<std::string>& args,
                     const std::filesystem::path& log, int input = -1) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    if (input >= 0) {
      posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    }
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                  argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
    return pid;
  }

  // Sends SIGTERM to each child in start order and waits for each, so none is left unreaped. pids_
  // is not cleared, and only one of the constructor's catch or the destructor calls this for a
  // given object.
  void Stop() {
    for (const pid_t pid : pids_) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

  static std::uint16_t ListeningPort(const std::filesystem::path& log_path) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      std::ifstream log(log_path);
      std::string line;
      while (std::getline(log, line)) {
        const size_t at = line.find("listening on 127.0.0.1:");
        if (at != std::string::npos) {
          return static_cast<std::uint16_t>(std::stoi(
              line.substr(at + std::strlen("listening on 127.0.0.1:"))));
        }
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    throw std::runtime_error("the service did not start");
  }

  // haproxy in TCP mode on a free port, round robin over the services.
  void StartBalancer(const std::filesystem::path& folder) {
    // Finds a free port by binding a socket to port 0 and reading back the chosen port, then
    // closes it so haproxy can bind that port.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    front_ = ntohs(address.sin_port);
    close(probe);
    const auto config = folder / "haproxy.cfg";
    std::ofstream file(config);
    file << "global\n  maxconn 4000\n  nbthread 2\n"
         << "defaults\n  mode tcp\n  timeout connect 5s\n"
         << "  timeout client 60s\n  timeout server 60s\n"
         << "frontend services\n  bind 127.0.0.1:" << front_ << "\n"
         << "  default_backend instances\n"
         << "backend instances\n  balance roundrobin\n";
    // Servers s0, s1, ... point at each instance's port in start order.
    for (size_t i = 0; i < ports_.size(); ++i) {
      file << "  server s" << i << " 127.0.0.1:" << ports_[i] << "\n";
    }
    file.close();
    // haproxy goes into pids_ so CpuSeconds counts its CPU and Stop ends it; -db keeps it in the
    // foreground.
    pids_.push_back(Spawn("/usr/sbin/haproxy", {"-db", "-f", config.string()},
                          folder / "haproxy.log"));
    const auto until = Clock::now() + std::chrono::seconds(10);
    // haproxy counts as ready once a TCP connect to the front port succeeds, retried every 20 ms
    // for about 10 s.
    for (;;) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      address.sin_port = htons(front_);
      const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address),
                              sizeof address) == 0;
      close(fd);
      if (up) return;
      if (Clock::now() > until)
        throw std::runtime_error("haproxy did not start");
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  // Runs a program to completion with input written to its stdin through a pipe and its stderr in
  // log_path_; returns true only on a normal exit with status 0. The read end is closed here after
  // spawning, so the child sees end of input once the write end is closed.
  bool Run(const std::string& program, const std::vector<std::string>& args,
           const std::string& input) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = Spawn(program, args, log_path_, pipe_fds[0]);
    close(pipe_fds[0]);
    if (write(pipe_fds[1], input.data(), input.size()) < 0) {
      throw std::runtime_error("write");
    }
    close(pipe_fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Log of the add-account step; each instance logs to its own service-N.log.
  std::filesystem::path log_path_;
  // The services in start order, then haproxy when there is one; ResidentBytes reads index 0.
  std::vector<pid_t> pids_;
  // One port per service, in the same order as the services in pids_.
  std::vector<std::uint16_t> ports_;
  // haproxy's port, set only when there is more than one service.
  std::uint16_t front_ = 0;
};

// A blocking TLS client connection from a loopback source address.
class Connection {
 public:
  // Binds the source address before connecting, so the service sees the connection as coming from
  // that address. The 10 s send and receive timeouts turn a stalled service into failed calls
  // rather than a hung thread. ok() reports only a finished TLS handshake, so it stays false after
  // a failed bind or connect and also for plain TCP connections.
  Connection(SSL_CTX* context, std::uint16_t port, const std::string& source) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Disables Nagle's algorithm so small requests leave at once and latency is not inflated by
    // batching.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      return;
    }
    if (context == nullptr) return;  // Plain TCP.
    tls_ = SSL_new(context);
    SSL_set_fd(tls_, fd_);
    // Sends a server name with the handshake; the certificate is checked against the root during
    // SSL_connect because the context requires peer verification.
    SSL_set_tlsext_host_name(tls_, "127.0.0.1");
    ok_ = SSL_connect(tls_) == 1;
  }
  ~Connection() {
    if (tls_ != nullptr) SSL_free(tls_);
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return ok_; }
  int fd() const { return fd_; }

  // Writes every byte, looping over partial writes: TLS when there is a session, otherwise send
  // with MSG_NOSIGNAL so a closed peer gives an error rather than SIGPIPE. Returns false at the
  // first failed write, leaving the rest unsent.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const int sent =
          tls_ != nullptr
              ? SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size()))
              : static_cast<int>(
                    ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // The status of one answer (its body read and dropped); 0 on failure.
  int Answer() {
    char chunk[4096];
    size_t end;
    // Reads until the end of the headers; any bytes after it, belonging to the body, stay in
    // pending_.
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      const int got = SSL_read(tls_, chunk, sizeof chunk);
      if (got <= 0) return 0;
      pending_.append(chunk, static_cast<size_t>(got));
    }
    // The status code starts at offset 9, after "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200.
    const int status = std::atoi(pending_.c_str() + 9);
    size_t length = 0;
    // The header is used only when it lies before the end of the headers, and it is matched
    // case-sensitively; without it the body counts as empty.
    if (const size_t at = pending_.find("Content-Length: ");
        at != std::string::npos && at < end) {
      length = std::strtoul(pending_.c_str() + at + 16, nullptr, 10);
    }
    // Example: headers ending at offset 120 with length 15 need 139 bytes (120 + 4 + 15) before
    // the answer is dropped; later bytes stay for the next call.
    while (pending_.size() < end + 4 + length) {
      const int got = SSL_read(tls_, chunk, sizeof chunk);
      if (got <= 0) return 0;
      pending_.append(chunk, static_cast<size_t>(got));
    }
    pending_.erase(0, end + 4 + length);
    return status;
  }

 private:
  int fd_ = -1;
  SSL* tls_ = nullptr;
  bool ok_ = false;
  // Received bytes not yet used by Answer, carried over from one call to the next.
  std::string pending_;
};

// Builds a complete HTTP/1.1 POST to /accounts/client/<operation>/ with a form body and its exact
// Content-Length. A non-empty token goes into a Bearer header, and close asks the server to end
// the connection after answering. Post("login", "a=b", "") ends with "Content-Length: 3", a blank
// line and "a=b".
std::string Post(std::string_view operation, std::string_view body,
                 std::string_view token, bool close = false) {
  std::string request = "POST /accounts/client/" + std::string(operation) +
                        "/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n";
  if (!token.empty()) {
    request += "Authorization: Bearer " + std::string(token) + "\r\n";
  }
  if (close) request += "Connection: close\r\n";
  return request + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

// Each computer's secret is pc + 1 written as 64 zero-padded lowercase hex digits, so pc 254 ends
// in "ff". Registration and heartbeats derive it the same way, so both send the same token.
std::string SecretOf(int pc) {
  char secret[65];
  std::snprintf(secret, sizeof secret, "%064x", pc + 1);
  return secret;
}

// Milliseconds of each successful request plus a count of failures. Measure gives each thread its
// own instance.
struct Latencies {
  std::vector<double> millis;
  int failed = 0;
  // Sorts in place and takes the element at index p times the count, clamped to the last one. With
  // 200 samples, p 0.99 picks index 198 and p 0.5 picks index 100; returns 0 when there are no
  // samples.
  double Percentile(double p) {
    if (millis.empty()) return 0;
    std::sort(millis.begin(), millis.end());
    return millis[std::min(millis.size() - 1,
                           static_cast<size_t>(p * millis.size()))];
  }
};

// `work(thread, latencies)` on each thread for the run; figures as JSON.
template <typename Work>
void Measure(const char* name, const char* certificate,
             const Settings& settings, const ServiceProcess& service,
             Work work) {
  // One Latencies per thread, indexed by t, so work needs no locking; they are merged after the
  // join.
  std::vector<Latencies> per_thread(settings.threads);
  std::atomic<bool> stop = false;
  // CPU is sampled before the threads start and after they join, so the service's share of setup
  // inside work, such as opening connections, counts as well.
  const double cpu_before = service.CpuSeconds();
  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < settings.threads; ++t) {
    // Captures t by value and everything else, stop included, by reference; those stay valid
    // because every thread is joined before Measure returns.
    threads.emplace_back([&, t] { work(t, per_thread[t], stop); });
  }
  // The run lasts a fixed wall time. work only checks stop between rounds, so a round in progress
  // still finishes, and elapsed includes that time.
  std::this_thread::sleep_for(std::chrono::seconds(settings.seconds));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  const double elapsed = Seconds(Clock::now() - started);
  const double cpu = service.CpuSeconds() - cpu_before;
  Latencies all;
  for (Latencies& part : per_thread) {
    all.millis.insert(all.millis.end(), part.millis.begin(), part.millis.end());
    all.failed += part.failed;
  }
  // The rate is successful requests over elapsed wall time. CPU per request divides the service's
  // CPU seconds by successful requests: 2.5 s over 100000 requests prints 25.0 us.
  const double count = static_cast<double>(all.millis.size());
  std::printf(
      "{\"run\":\"%s\",\"certificate\":\"%s\",\"requests_per_s\":%.0f,"
      "\"p50_ms\":%.2f,\"p99_ms\":%.2f,\"service_cpu_us_per_request\":%.1f,"
      "\"requests\":%.0f,\"failed\":%d,\"load\":\"%s\"}\n",
      name, certificate, count / elapsed, all.Percentile(0.50),
      all.Percentile(0.99), count > 0 ? cpu / count * 1e6 : 0, count,
      all.failed, LoadAverage().c_str());
  std::fflush(stdout);
}

// Trusts only the run's test root and requires a verified server certificate. With the session
// cache off and no tickets, every new connection does a full handshake.
SSL_CTX* ClientContext(const std::filesystem::path& root, bool tls13) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(context, root.c_str(), nullptr);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
  // The program offers TLS 1.2 only.
  if (!tls13) SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
  return context;
}

// Registers every computer once from its own source address, with the threads taking indexes from
// a shared counter. Each registration is a fresh connection to the first service, with the
// computer's secret as token, and must answer 200. Throws with the failure count if any
// registration failed.
void Register(SSL_CTX* context, const Settings& settings,
              const ServiceProcess& service) {
  std::vector<std::thread> threads;
  std::atomic<int> next = 0, failed = 0;
  for (int t = 0; t < settings.threads; ++t) {
    threads.emplace_back([&] {
      // next++ hands out each index exactly once across threads, and each thread stops once the
      // counter reaches pcs.
      for (int pc; (pc = next++) < settings.pcs;) {
        Connection connection(context, service.direct_port(), SourceOf(pc));
        if (!connection.ok() ||
            !connection.Send(Post(
                "public-register",
                "name=PC-" + std::to_string(pc) + "&relay=", SecretOf(pc))) ||
            connection.Answer() != 200) {
          ++failed;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (failed > 0) {
    throw std::runtime_error(std::to_string(failed.load()) +
                             " registrations failed");
  }
}

// Each thread keeps its share of the connections busy, one request in
// flight on each; every request is the heartbeat of the next computer.
void KeepAlive(SSL_CTX* context, const char* certificate,
               const Settings& settings, const ServiceProcess& service) {
  std::atomic<int> next_pc = 0;
  Measure(
      "keep-alive", certificate, settings, service,
      [&](int t, Latencies& latencies, std::atomic<bool>& stop) {
        // Thread t owns connections t, t + threads, t + 2 × threads and so on, so 64 connections
        // on 8 threads give 8 each. A connection's source address comes from its connection index,
        // not from a computer.
        std::vector<std::unique_ptr<Connection>> mine;
        for (int c = t; c < settings.connections; c += settings.threads) {
          mine.push_back(std::make_unique<Connection>(context, service.port(),
                                                      SourceOf(c)));
        }
        // Each round first sends one request on every connection, then reads every answer in the
        // same order. Each connection so has one request in flight, and a latency includes waiting
        // while earlier answers are read.
        std::vector<Clock::time_point> sent(mine.size());
        while (!stop) {
          for (size_t i = 0; i < mine.size(); ++i) {
            // Computers are cycled modulo pcs across all threads, so with 2000 computers the
            // 2001st heartbeat is PC-0's again.
            const int pc = next_pc++ % settings.pcs;
            sent[i] = Clock::now();
            if (!mine[i]->Send(Post("public-heartbeat",
                                    "name=PC-" + std::to_string(pc) + "&relay=",
                                    SecretOf(pc)))) {
              ++latencies.failed;
            }
          }
          for (size_t i = 0; i < mine.size(); ++i) {
            if (mine[i]->Answer() != 200) {
              ++latencies.failed;
              continue;
            }
            latencies.millis.push_back(Seconds(Clock::now() - sent[i]) * 1000);
          }
        }
      });
}

// Every heartbeat on a connection of its own: TCP, a full TLS handshake
// (no resumption), one request, close.
void NewConnections(SSL_CTX* context, const char* certificate,
                    const Settings& settings, const ServiceProcess& service) {
  std::atomic<int> next_pc = 0;
  Settings wide = settings;
  // Half the connection count becomes the thread count, each thread holding one connection at a
  // time; 64 connections give 32 threads.
  wide.threads = settings.connections / 2;
  Measure("new-connection", certificate, wide, service,
          [&](int, Latencies& latencies, std::atomic<bool>& stop) {
            while (!stop) {
              const int pc = next_pc++ % settings.pcs;
              // Timing starts before the connection is made, so a latency includes TCP setup and
              // the full handshake.
              const auto sent = Clock::now();
              // The source address follows the computer index, spreading the connections over the
              // 253 loopback addresses.
              Connection connection(context, service.port(), SourceOf(pc));
              if (!connection.ok() ||
                  !connection.Send(Post(
                      "public-heartbeat",
                      "name=PC-" + std::to_string(pc) + "&relay=", SecretOf(pc),
                      true)) ||
                  connection.Answer() != 200) {
                ++latencies.failed;
                continue;
              }
              latencies.millis.push_back(Seconds(Clock::now() - sent) * 1000);
            }
          });
}

// wrk with the same heartbeat; its own figures, in one JSON line.
void Wrk(const char* certificate, const Settings& settings,
         const ServiceProcess& service, const std::filesystem::path& folder,
         bool close) {
  // Skipped without output when wrk is not found on PATH.
  if (std::system("command -v wrk >/dev/null 2>&1") != 0) return;
  const std::filesystem::path script = folder / "heartbeat.lua";
  {
    std::ofstream lua(script);
    // Every wrk request is PC-0's heartbeat with PC-0's secret, whereas KeepAlive and
    // NewConnections cycle through all computers.
    lua << "wrk.method = \"POST\"\n"
        << "wrk.body = \"name=PC-0&relay=\"\n"
        << "wrk.headers[\"Content-Type\"] = "
           "\"application/x-www-form-urlencoded\"\n"
        << "wrk.headers[\"Authorization\"] = \"Bearer " << SecretOf(0)
        << "\"\n";
    if (close) lua << "wrk.headers[\"Connection\"] = \"close\"\n";
  }
  // Four wrk threads, the configured connection count and duration, and the latency distribution
  // printed; stderr is merged so wrk's errors also land in the output.
  const std::string command =
      "wrk -t4 -c" + std::to_string(settings.connections) + " -d" +
      std::to_string(settings.seconds) + "s --latency -s " + script.string() +
      " https://127.0.0.1:" + std::to_string(service.port()) +
      "/accounts/client/public-heartbeat/ 2>&1";
  // Service CPU is measured around the whole wrk run, including its connection setup.
  const double cpu_before = service.CpuSeconds();
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    output.append(chunk, got);
  }
  pclose(pipe);
  const double cpu = service.CpuSeconds() - cpu_before;
  // Percentiles only from the latency distribution (the thread table has
  // percentages too).
  const size_t distribution = output.find("Latency Distribution");
  // Returns the word after a label, quoted, or null when the label is absent. Labels ending in '%'
  // are searched with a leading space from "Latency Distribution" on, so "  99%   3.21ms" gives
  // "3.21ms".
  const auto figure = [&](const std::string& label) {
    const bool percentile = label.back() == '%';
    if (percentile && distribution == std::string::npos)
      return std::string("null");
    const size_t at = output.find(percentile ? " " + label : label,
                                  percentile ? distribution : 0);
    if (at == std::string::npos) return std::string("null");
    std::istringstream rest(
        output.substr(at + label.size() + (percentile ? 1 : 0)));
    std::string value;
    rest >> value;
    return "\"" + value + "\"";
  };
  double total = 0;
  // The total count starts the line that holds " requests in ", so "  123456 requests in 10.00s"
  // gives 123456, because stod skips the leading spaces. It divides service CPU, and it stays 0
  // when the line is absent.
  if (const size_t at = output.find(" requests in "); at != std::string::npos) {
    total = std::stod(output.substr(output.rfind('\n', at) + 1));
  }
  std::printf(
      "{\"run\":\"wrk %s\",\"certificate\":\"%s\",\"requests_per_s\":%s,"
      "\"p50\":%s,\"p99\":%s,\"service_cpu_us_per_request\":%.1f,"
      "\"non_2xx\":%s,\"socket_errors\":%s,\"load\":\"%s\"}\n",
      close ? "new-connection" : "keep-alive", certificate,
      figure("Requests/sec:").c_str(), figure("50%").c_str(),
      figure("99%").c_str(), total > 0 ? cpu / total * 1e6 : 0,
      figure("Non-2xx or 3xx responses:").c_str(),
      figure("Socket errors:").c_str(), LoadAverage().c_str());
  std::fflush(stdout);
}

// A wrong password for a known and an unknown name, in turns, from fresh
// addresses; the medians.
void SignInTiming(SSL_CTX* context, const ServiceProcess& service) {
  Latencies known, unknown;
  constexpr int kRounds = 8;
  for (int i = 0; i < kRounds; ++i) {
    // Swaps which kind goes first each round, known then unknown in round 0 and the reverse in
    // round 1, so neither kind always goes first.
    for (const bool is_known : {i % 2 == 0, i % 2 != 0}) {
      // Each attempt uses 127.0.1.(2i + is_known), sixteen addresses from .0 to .15, none used
      // twice.
      Connection connection(context, service.port(),
                            "127.0.1." + std::to_string(i * 2 + is_known));
      // Timing starts after the handshake and covers only the request and its answer.
      const auto started = Clock::now();
      connection.Send(Post("login",
                           std::string("username=") +
                               (is_known ? "owner" : "nobody") +
                               "&password=wrong",
                           ""));
      // Any answer other than 401 aborts the whole bench.
      if (connection.Answer() != 401) throw std::runtime_error("login");
      (is_known ? known : unknown)
          .millis.push_back(Seconds(Clock::now() - started) * 1000);
    }
  }
  // Medians of 8 samples per kind, index 4 of each sorted list; a ratio near 1 means both kinds
  // took about as long.
  const double known_ms = known.Percentile(0.5);
  const double unknown_ms = unknown.Percentile(0.5);
  std::printf(
      "{\"run\":\"sign-in\",\"known_name_median_ms\":%.1f,"
      "\"unknown_name_median_ms\":%.1f,\"ratio\":%.2f,\"load\":\"%s\"}\n",
      known_ms, unknown_ms, unknown_ms / known_ms, LoadAverage().c_str());
  std::fflush(stdout);
}

// Memory of the service per idle TLS connection (after one heartbeat each).
void IdleMemory(SSL_CTX* context, const Settings& settings,
                const ServiceProcess& service) {
  // A fixed count, independent of --connections.
  constexpr int kConnections = 2000;
  const double before = service.ResidentBytes();
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < kConnections; ++i) {
    idle.push_back(std::make_unique<Connection>(
        context, service.port(), "127.0.2." + std::to_string(1 + i % 16)));
    const int pc = i % settings.pcs;
    // Each connection sends one heartbeat and waits for its 200 before the next one opens, so the
    // service ends up holding 2000 connections that each finished one request.
    if (!idle.back()->Send(
            Post("public-heartbeat",
                 "name=PC-" + std::to_string(pc) + "&relay=", SecretOf(pc))) ||
        idle.back()->Answer() != 200) {
      throw std::runtime_error("idle connection refused");
    }
  }
  // Waits half a second before memory is read again. The result is KiB per connection: 20 MiB more
  // over 2000 connections prints 10.2.
  std::this_thread::sleep_for(milliseconds(500));
  std::printf(
      "{\"run\":\"idle-memory\",\"connections\":%d,"
      "\"service_kib_per_idle_connection\":%.1f}\n",
      kConnections, (service.ResidentBytes() - before) / kConnections / 1024);
  std::fflush(stdout);
}

// The attack from 127.0.1.200 while 127.0.0.3 sends a heartbeat (not rate
// limited: it carries its secret) every 50 ms on a new connection.
void UnderAttack(SSL_CTX* context, const Settings& settings,
                 const ServiceProcess& service) {
  // Every hostile connection comes from this one address, apart from the measured client on
  // 127.0.0.3.
  const std::string attacker = "127.0.1.200";
  std::atomic<bool> stop = false;
  std::atomic<long long> body_sent = 0;
  std::atomic<int> accepted = 0;
  // One connection announces a chunked login body and sends up to 4096 chunks of hex 10000 (65536)
  // bytes, 256 MiB of data, until a write fails or stop is set. body_sent counts the bytes sent,
  // chunk framing included, 65545 per chunk.
  std::thread chunked([&] {
    Connection connection(context, service.port(), attacker);
    if (connection.ok()) ++accepted;
    connection.Send(
        "POST /accounts/client/login/ HTTP/1.1\r\nHost: x\r\n"
        "Transfer-Encoding: chunked\r\n\r\n");
    const std::string piece = "10000\r\n" + std::string(65536, 'a') + "\r\n";
    for (int i = 0; i < 4096 && !stop; ++i) {
      if (!connection.Send(piece)) break;
      body_sent += static_cast<long long>(piece.size());
    }
  });
  // 64 connections send only the start of a request and then one more header line every 3 s, never
  // ending the headers.
  std::vector<std::unique_ptr<Connection>> slow_connections;
  for (int i = 0; i < 64; ++i) {
    slow_connections.push_back(
        std::make_unique<Connection>(context, service.port(), attacker));
    if (slow_connections.back()->ok()) ++accepted;
    slow_connections.back()->Send(
        "POST /accounts/client/login/ HTTP/1.1\r\nHost: x\r\n");
  }
  std::thread slow([&] {
    while (!stop) {
      for (auto& connection : slow_connections) {
        connection->Send("X-Slow: 1\r\n");
      }
      std::this_thread::sleep_for(milliseconds(3000));
    }
  });
  // 300 plain TCP connections that never start TLS. With a null context no handshake is tried, so
  // they are not counted in accepted.
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 300; ++i) {
    idle.push_back(
        std::make_unique<Connection>(nullptr, service.port(), attacker));
  }
  Latencies latencies;
  // The measured client opens a new TLS connection for each heartbeat, PC-0 with its secret, then
  // sleeps 50 ms before the next try.
  const auto until = Clock::now() + std::chrono::seconds(settings.seconds);
  while (Clock::now() < until) {
    const auto sent = Clock::now();
    Connection connection(context, service.port(), "127.0.0.3");
    if (connection.ok() &&
        connection.Send(
            Post("public-heartbeat", "name=PC-0&relay=", SecretOf(0))) &&
        connection.Answer() == 200) {
      latencies.millis.push_back(Seconds(Clock::now() - sent) * 1000);
    } else {
      ++latencies.failed;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  // The slow thread notices stop after at most one 3 s sleep, and the chunked sender after its
  // current write.
  stop = true;
  slow.join();
  chunked.join();
  // Worst is the largest successful latency; failed tries show only in the failure count.
  const double worst =
      latencies.millis.empty()
          ? 0
          : *std::max_element(latencies.millis.begin(), latencies.millis.end());
  std::printf(
      "{\"run\":\"under-attack\",\"requests\":%zu,\"failed\":%d,"
      "\"p50_ms\":%.2f,\"worst_ms\":%.2f,\"attack_tls_connections\":%d,"
      "\"attack_body_bytes_sent\":%lld,\"load\":\"%s\"}\n",
      latencies.millis.size(), latencies.failed, latencies.Percentile(0.5),
      worst, accepted.load(), body_sent.load(), LoadAverage().c_str());
  std::fflush(stdout);
}

// --runs, --service and --db take a value only when one follows, and otherwise fall through to the
// unknown-argument error. The numeric options throw when their value is missing, and stoi throws
// on text that is not a number.
int Main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto number = [&] {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return std::stoi(argv[++i]);
    };
    if (arg == "--pcs") {
      settings.pcs = number();
    } else if (arg == "--connections") {
      settings.connections = number();
    } else if (arg == "--threads") {
      settings.threads = number();
    } else if (arg == "--seconds") {
      settings.seconds = number();
    } else if (arg == "--tls13") {
      settings.tls13 = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      settings.runs = argv[++i];
    } else if (arg == "--service" && i + 1 < argc) {
      settings.program = argv[++i];
    } else if (arg == "--db" && i + 1 < argc) {
      settings.db = argv[++i];
    } else if (arg == "--instances") {
      settings.instances = number();
    } else {
      throw std::invalid_argument("unknown argument " + arg);
    }
  }
  if (settings.instances > 1 && settings.db.empty()) {
    throw std::invalid_argument("--instances needs a shared --db");
  }
  // Ignoring SIGPIPE turns TLS writes to a connection the service has closed into errors instead
  // of ending the bench.
  signal(SIGPIPE, SIG_IGN);
  char folder_template[] = "/tmp/service-bench-XXXXXX";
  // mkdtemp makes a private folder for the certificates, database, logs and wrk script, removed at
  // the end.
  const std::filesystem::path folder = mkdtemp(folder_template);
  {
    testing::TestCa ca(folder, "bench-root");
    const struct {
      const char* name;
      testing::TestCa::KeyKind kind;
    } certificates[] = {{"ECDSA P-256", testing::TestCa::KeyKind::kP256},
                        {"RSA-2048", testing::TestCa::KeyKind::kRsa2048}};
    // One client context serves both certificates, since the same root issues both.
    SSL_CTX* context = ClientContext(ca.root_file(), settings.tls13);
    for (const auto& certificate : certificates) {
      const auto issued = ca.Issue(
          certificate.kind == testing::TestCa::KeyKind::kP256 ? "ecdsa" : "rsa",
          {"127.0.0.1"}, certificate.kind);
      // A new service for each certificate; the previous one is stopped when service goes out of
      // scope at the end of the loop body.
      ServiceProcess service(settings, folder, issued);
      // Wraps both sides in commas so only whole names match: with runs "keep-alive,wrk",
      // ",keep-alive,wrk," contains ",wrk,".
      const auto wanted = [&](const std::string& run) {
        return ("," + settings.runs + ",").find("," + run + ",") !=
               std::string::npos;
      };
      // Registration always runs, whatever --runs says, because every heartbeat run needs its
      // computers registered.
      Register(context, settings, service);
      if (wanted("keep-alive")) {
        KeepAlive(context, certificate.name, settings, service);
      }
      if (wanted("new-connection")) {
        NewConnections(context, certificate.name, settings, service);
      }
      if (wanted("wrk")) {
        Wrk(certificate.name, settings, service, folder, false);
        Wrk(certificate.name, settings, service, folder, true);
      }
      // These three runs happen once, with the ECDSA certificate only.
      if (certificate.kind == testing::TestCa::KeyKind::kP256) {
        if (wanted("sign-in")) SignInTiming(context, service);
        if (wanted("attack")) UnderAttack(context, settings, service);
        if (wanted("idle-memory")) IdleMemory(context, settings, service);
      }
    }
    SSL_CTX_free(context);
  }
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace
}  // namespace solvanexus

// Any exception from parsing, setup or a run ends the bench with its message on stderr and exit
// status 1.
int main(int argc, char** argv) {
  try {
    return solvanexus::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "service-bench: %s\n", error.what());
    return 1;
  }
}
