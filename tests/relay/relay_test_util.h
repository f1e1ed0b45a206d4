#ifndef SOLVANEXUS_TESTS_RELAY_RELAY_TEST_UTIL_H_
#define SOLVANEXUS_TESTS_RELAY_RELAY_TEST_UTIL_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "relay/relay_options.h"
#include "relay/relay_server.h"

namespace solvanexus::testing {

// A relay server on 127.0.0.1 and an ephemeral port, serving on its own
// thread from construction to destruction. Its log lines are kept.
class RelayRunner {
 public:
  // `options.address`, `port` and `log` are replaced.
  explicit RelayRunner(relay::RelayOptions options = {});
  ~RelayRunner();

  std::uint16_t port() const { return server_->port(); }
  std::vector<std::string> Logs() const;
  // The log lines so far, one per line.
  std::string LogText() const;
  // Waits up to 5 s for a log line containing `text`.
  void WaitForLog(std::string_view text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> logs_;
  std::unique_ptr<relay::RelayServer> server_;
  std::thread thread_;
};

// A blocking TCP socket, closed on destruction.
class TestSocket {
 public:
  // Connects to 127.0.0.1:`port` from `source` (any 127.x.y.z address).
  // Receives time out after 5 s so a failing test cannot hang.
  static TestSocket Connect(std::uint16_t port,
                            const char* source = "127.0.0.1");

  explicit TestSocket(int fd) : fd_(fd) {}
  TestSocket(TestSocket&& other) noexcept;
  TestSocket& operator=(TestSocket&& other) noexcept;
  ~TestSocket();

  int fd() const { return fd_; }
  void SendAll(std::string_view bytes) const;
  // Reads up to and including the next line feed; returns what came before
  // the end of stream or time-out when none does.
  std::string ReadLine() const;
  // Reads exactly `size` bytes, or fewer at the end of stream or time-out.
  std::string ReadExactly(std::size_t size) const;
  // True when the peer closes within 5 s with no byte arriving before.
  bool ClosedByPeer() const;
  // True when nothing arrives within `wait`.
  bool Silent(std::chrono::milliseconds wait) const;
  void ShutdownWrite() const;

 private:
  int fd_ = -1;
};

// A registered Host and its ID.
struct WaitingHost {
  TestSocket socket;
  std::string id;
};

// Registers a Host ("SX1 H") and reads its ID line; `id` is empty when the
// reply is not "ID " plus 12 characters.
WaitingHost RegisterTestHost(std::uint16_t port,
                             const char* source = "127.0.0.1");

// A Host and a Viewer the relay has paired, both past their "PAIRED".
struct TestPair {
  std::string id;
  TestSocket host;
  TestSocket viewer;
};

// Registers a Host, joins it and reads both "PAIRED" lines; throws
// std::runtime_error when any step fails.
TestPair PairTestClients(std::uint16_t port);

// "SX1 J " + id + "\n".
std::string JoinLine(std::string_view id);

// Points the relay client at 127.0.0.1:`port` through the environment for
// the object's lifetime. Set it before starting threads that connect.
class ScopedRelayPort {
 public:
  explicit ScopedRelayPort(std::uint16_t port);
  ~ScopedRelayPort();
  ScopedRelayPort(const ScopedRelayPort&) = delete;
  ScopedRelayPort& operator=(const ScopedRelayPort&) = delete;
};

// Raises the soft descriptor limit to at least `wanted`; false when the
// hard limit does not allow it.
bool RaiseDescriptorLimit(std::size_t wanted);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_RELAY_RELAY_TEST_UTIL_H_
