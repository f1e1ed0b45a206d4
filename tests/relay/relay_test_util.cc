#include "relay_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

namespace solvanexus::testing {

using namespace std::chrono_literals;

// The copy of options is changed before it is moved into the server, so whatever the caller set
// for address, port and log is overwritten.
RelayRunner::RelayRunner(relay::RelayOptions options) {
  options.address = "127.0.0.1";
  options.port = 0;
  // The callback runs on the server thread while tests call Logs on their own thread, so each
  // append takes the same mutex that Logs takes.
  options.log = [this](std::string_view line) {
    std::lock_guard lock(mutex_);
    logs_.emplace_back(line);
  };
  server_ = std::make_unique<relay::RelayServer>(std::move(options));
  // Start runs on the constructing thread before Run gets a thread of its own.
  server_->Start();
  thread_ = std::thread([this] { server_->Run(); });
}

RelayRunner::~RelayRunner() {
  // Stop must make Run return, or the join below blocks forever.
  server_->Stop();
  thread_.join();
}

std::vector<std::string> RelayRunner::Logs() const {
  std::lock_guard lock(mutex_);
  return logs_;
}

std::string RelayRunner::LogText() const {
  std::string text;
  // Each line, including the last, gets a trailing line feed, so three log lines give three "\n".
  for (const std::string& line : Logs()) text += line + "\n";
  return text;
}

void RelayRunner::WaitForLog(std::string_view text) const {
  // When the deadline passes the method returns without reporting anything, so the caller has to
  // check LogText itself. Logs are re-read every 5 ms.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (LogText().find(text) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
}

TestSocket TestSocket::Connect(std::uint16_t port, const char* source) {
  TestSocket socket(::socket(AF_INET, SOCK_STREAM, 0));
  if (socket.fd_ < 0) throw std::runtime_error("socket failed");
  // The struct is zeroed, so the first bind uses port 0 and the kernel picks the local port. The
  // same struct is then reused as the destination.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, source, &address.sin_addr);
  if (bind(socket.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
      0) {
    throw std::runtime_error("bind failed");
  }
  address.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (connect(socket.fd_, reinterpret_cast<sockaddr*>(&address),
              sizeof address) != 0) {
    throw std::runtime_error("connect failed");
  }
  // With this receive time-out a blocked recv returns -1 after 5 s, which ends the read loops
  // below.
  const timeval timeout{5, 0};
  setsockopt(socket.fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return socket;
}

TestSocket::TestSocket(TestSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

TestSocket& TestSocket::operator=(TestSocket&& other) noexcept {
  // A swap, not a close: the descriptor this object held moves to `other` and is closed when
  // `other` is destroyed.
  std::swap(fd_, other.fd_);
  return *this;
}

TestSocket::~TestSocket() {
  if (fd_ >= 0) close(fd_);
}

void TestSocket::SendAll(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE. Short
    // writes are retried from the remaining bytes.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string TestSocket::ReadLine() const {
  std::string line;
  char c;
  // Reads one byte per call so that nothing past the line feed is consumed.
  while (recv(fd_, &c, 1, 0) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

std::string TestSocket::ReadExactly(std::size_t size) const {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = recv(fd_, bytes.data() + got, size - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Shrinks to the bytes actually received, for example 3 of 10 when the peer closes early.
  bytes.resize(got);
  return bytes;
}

bool TestSocket::ClosedByPeer() const {
  char c;
  // recv returns 0 only for an orderly close. A time-out or error gives -1, and an arriving byte
  // gives 1 and is consumed, so both of those read as false.
  return recv(fd_, &c, 1, 0) == 0;
}

bool TestSocket::Silent(std::chrono::milliseconds wait) const {
  pollfd entry{fd_, POLLIN, 0};
  // poll returns 0 only on time-out. Readable data, a close (which also sets POLLIN) or an error
  // all give false.
  return poll(&entry, 1, static_cast<int>(wait.count())) == 0;
}

void TestSocket::ShutdownWrite() const { shutdown(fd_, SHUT_WR); }

WaitingHost RegisterTestHost(std::uint16_t port, const char* source) {
  WaitingHost host{TestSocket::Connect(port, source), {}};
  host.socket.SendAll("SX1 H\n");
  const std::string line = host.socket.ReadLine();
  // "ID " plus 12 characters plus "\n" is 16 bytes. Any other reply leaves `id` empty instead of
  // throwing.
  if (line.size() == 16 && line.starts_with("ID ") && line.back() == '\n') {
    host.id = line.substr(3, 12);
  }
  return host;
}

TestPair PairTestClients(std::uint16_t port) {
  WaitingHost host = RegisterTestHost(port);
  TestPair pair{host.id, std::move(host.socket), TestSocket::Connect(port)};
  pair.viewer.SendAll(JoinLine(pair.id));
  // Short-circuit order matters: nothing is read when registration gave no ID, and the Viewer's
  // line is read before the Host's.
  if (pair.id.empty() || pair.viewer.ReadLine() != "PAIRED\n" ||
      pair.host.ReadLine() != "PAIRED\n") {
    throw std::runtime_error("pairing through the relay failed");
  }
  return pair;
}

std::string JoinLine(std::string_view id) {
  return "SX1 J " + std::string(id) + "\n";
}

ScopedRelayPort::ScopedRelayPort(std::uint16_t port) {
  // The third argument 1 overwrites any existing value. The destructor removes both variables
  // instead of restoring earlier values.
  setenv("SOLVANEXUS_RELAY_ADDRESS", "127.0.0.1", 1);
  setenv("SOLVANEXUS_RELAY_PORT", std::to_string(port).c_str(), 1);
}

ScopedRelayPort::~ScopedRelayPort() {
  unsetenv("SOLVANEXUS_RELAY_ADDRESS");
  unsetenv("SOLVANEXUS_RELAY_PORT");
}

bool RaiseDescriptorLimit(std::size_t wanted) {
  rlimit limit{};
  // Only the soft limit changes. For example, wanted 4096 with soft 1024 and hard 524288 sets soft
  // to 4096, while a hard limit of 2048 returns false without calling setrlimit.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace solvanexus::testing
