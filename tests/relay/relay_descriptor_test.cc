// The relay program with its descriptor table nearly full: connections it
// cannot take are shed one by one, each with one log line, and the listener
// does not spin.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "relay_test_util.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace solvanexus::testing {
namespace {

using namespace std::chrono_literals;

// solvanexus-relay started with a hard descriptor limit of `limit`, logging
// to a file; stopped with SIGTERM on destruction.
class LimitedRelay {
 public:
  explicit LimitedRelay(rlim_t limit) : log_path_(temp_.path() / "relay.log") {
    const int log =
        open(log_path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (log < 0) throw std::runtime_error("cannot create the log");
    const char* argv[] = {SX_RELAY_PROGRAM, "--listen", "127.0.0.1:0",
                          "--line-seconds", "60",       nullptr};
    const rlimit limits{limit, limit};
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      if (setrlimit(RLIMIT_NOFILE, &limits) != 0 ||
          dup2(log, STDERR_FILENO) < 0) {
        _exit(127);
      }
      execv(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    close(log);
    if (pid_ < 0) throw std::runtime_error("fork failed");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      const std::string text = Log();
      const std::size_t at = text.find("listening on 127.0.0.1:");
      if (at != std::string::npos) port_ = std::stoi(text.substr(at + 23));
      std::this_thread::sleep_for(5ms);
    }
    if (port_ == 0) throw std::runtime_error("the relay did not start");
  }
  ~LimitedRelay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  std::uint16_t port() const { return port_; }

  std::string Log() const {
    std::ifstream file(log_path_);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  int LogLinesWith(std::string_view text) const {
    std::istringstream lines(Log());
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
      count += line.find(text) != std::string::npos;
    }
    return count;
  }

  // Processor time the relay has used so far.
  std::chrono::milliseconds CpuTime() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), {}};
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::stol(field);
    }
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
  }

 private:
  TempDir temp_;
  std::filesystem::path log_path_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// A socket the relay has closed; it never sends a line-state client
// anything, so any readable event is the end.
bool ClosedByRelay(const TestSocket& socket) {
  pollfd entry{socket.fd(), POLLIN | POLLRDHUP, 0};
  return poll(&entry, 1, 0) == 1;
}

TEST(RelayDescriptorLimitTest,
     ShedsEachConnectionWithOneLogLineWithoutSpinning) {
  constexpr int kBurst = 40;
  constexpr char kShed[] = "out of file descriptors";
  LimitedRelay relay(24);
  const auto cpu_before = relay.CpuTime();

  std::vector<TestSocket> sockets;
  for (int i = 0; i < kBurst; ++i) {
    sockets.push_back(TestSocket::Connect(relay.port()));
  }
  auto closed_by_relay = [&] {
    int closed = 0;
    for (const TestSocket& socket : sockets) closed += ClosedByRelay(socket);
    return closed;
  };
  // The relay keeps what fits in its table beside its own few descriptors
  // and sheds the rest.
  EXPECT_TRUE(WaitFor(
      [&] {
        const int closed = closed_by_relay();
        return closed >= kBurst - 20 && relay.LogLinesWith(kShed) == closed;
      },
      5s));

  // Quiet afterwards: a few milliseconds of work in all, not a busy loop.
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(relay.CpuTime() - cpu_before, 150ms);
  const int closed = closed_by_relay();
  EXPECT_LT(closed, kBurst);
  EXPECT_EQ(relay.LogLinesWith(kShed), closed) << relay.Log();
  EXPECT_EQ(relay.LogLinesWith("0.0.0.0:0"), 0);

  // Descriptors freed by leaving clients serve new ones again.
  sockets.clear();
  EXPECT_TRUE(WaitFor(
      [&] {
        return relay.LogLinesWith("closed before a request") == kBurst - closed;
      },
      5s));
  EXPECT_FALSE(RegisterTestHost(relay.port()).id.empty());
}

}  // namespace
}  // namespace solvanexus::testing
