/*
 * Tests for LAN endpoints: which IPv4 addresses count as private, and listening and connecting
 * under that policy. They cover how the wait for a peer ends through the stop flag, the timeout,
 * listener shutdown or a refusing filter, and the socket options on connected streams. The choice
 * and order of local addresses is checked both from a plain list and on the real machine. One
 * check forks a child into a fresh network namespace with known interfaces, reads its address list
 * back through a pipe, and skips when the namespace cannot be made.
 */
#include "net/endpoints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "support/errors.h"

namespace solvanexus::lan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using testing::Throws;

TEST(AddressPolicyTest, PrivateRanges) {
  const struct {
    const char* address;
    bool is_private;
  } cases[] = {
      {"192.168.1.2", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"10.0.0.1", true},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"172.15.255.255", false},
      {"172.32.0.1", false},
      {"8.8.8.8", false},
      {"169.254.1.1", false},
      {"100.64.0.1", false},
      {"0.0.0.0", false},
      {"192.169.0.1", false},
      {"example.com", false},
      {"::1", false},
      {"", false},
      {"10.1", false},
      {" 10.0.0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPrivateIpv4(c.address), c.is_private) << c.address;
  }
  // The 13-byte view has junk after a NUL, so the whole view must be the address; stopping at the
  // NUL as a C string would accept it.
  EXPECT_FALSE(IsPrivateIpv4(std::string_view("10.0.0.1\0junk", 13)));
}

TEST(ListenTest, RefusesNonPrivateAddresses) {
  for (const char* address : {"8.8.8.8", "example.com", "0.0.0.0", ""}) {
    EXPECT_THAT([&] { ListenOn(address, 0); },
                Throws("Only private IPv4 addresses are allowed"));
  }
}

TEST(ListenTest, SecondListenerOnSamePortFails) {
  // Port 0 lets the system pick a free port, which LocalPort reads back.
  auto first = ListenOn("127.0.0.1", 0);
  const uint16_t port = LocalPort(*first);
  ASSERT_NE(port, 0);
  EXPECT_THAT([&] { ListenOn("127.0.0.1", port); },
              Throws("Cannot listen on selected IP/port"));
}

TEST(ListenTest, NextSessionListensAgainOnSamePort) {
  uint16_t port;
  {
    auto listener = ListenOn("127.0.0.1", 0);
    port = LocalPort(*listener);
    auto viewer = ConnectPrivate("127.0.0.1", port);
    std::atomic<bool> stop{false};
    auto host = AcceptPrivatePeer(*listener, stop, 5s);
    host.reset();  // The Host closes first; its side lingers in TIME_WAIT.
    char byte;
    // A zero return is an orderly end of stream, showing that the Host's reset closed the
    // connection.
    EXPECT_EQ(recv(viewer->handle(), &byte, 1, 0), 0);
  }
  // Listening again succeeds even with the old connection in TIME_WAIT, but while `again` lives a
  // second listener on that port still fails.
  auto again = ListenOn("127.0.0.1", port);
  EXPECT_THAT([&] { ListenOn("127.0.0.1", port); },
              Throws("Cannot listen on selected IP/port"));
}

// Every way a Host's wait for its Viewer ends without one; `meanwhile`
// runs on another thread 50 ms into the wait.
TEST(AcceptTest, WaitEndsWithoutAViewer) {
  // `stop` is the flag's starting value; a null `meanwhile` means nothing happens during the wait,
  // and `error` is the expected message.
  struct Case {
    const char* name;
    bool stop;
    std::chrono::milliseconds timeout;
    std::function<void(Socket& listener, std::atomic<bool>& stop)> meanwhile;
    const char* error;
  };
  // The stop flag and the deadline share one message; only shutting the listener down gives
  // "Listener stopped".
  const Case cases[] = {
      {"stopped before", true, 10s, nullptr, "Invitation expired or stopped"},
      {"no time left", false, 0ms, nullptr, "Invitation expired or stopped"},
      {"time runs out", false, 150ms, nullptr, "Invitation expired or stopped"},
      {"stopped while waiting", false, 60s,
       [](Socket&, std::atomic<bool>& stop) { stop = true; },
       "Invitation expired or stopped"},
      {"listener shut down", false, 60s,
       [](Socket& listener, std::atomic<bool>&) { listener.Shutdown(); },
       "Listener stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = ListenOn("127.0.0.1", 0);
    std::atomic<bool> stop{c.stop};
    // The thread starts even for cases without an action, so the join below is unconditional.
    std::thread other([&] {
      if (!c.meanwhile) return;
      std::this_thread::sleep_for(50ms);
      c.meanwhile(*listener, stop);
    });
    EXPECT_THAT([&] { AcceptPrivatePeer(*listener, stop, c.timeout); },
                Throws(c.error));
    // Joining before the iteration ends keeps `listener` and `stop` alive for as long as the
    // thread can touch them.
    other.join();
  }
}

TEST(AcceptTest, RejectedPeerIsDisconnected) {
  auto listener = ListenOn("127.0.0.1", 0);
  auto client = ConnectPrivate("127.0.0.1", LocalPort(*listener));
  std::atomic<bool> stop{false};
  EXPECT_THAT(
      [&] {
        // A filter refusing every peer makes AcceptPeer throw, and the recv below returning 0
        // shows the accepted connection was closed.
        AcceptPeer(*listener, stop, 5s, [](std::string_view) { return false; });
      },
      Throws("Public peer rejected"));
  char byte;
  EXPECT_EQ(recv(client->handle(), &byte, 1, 0), 0);
}

TEST(ConnectTest, ConnectedPairCarriesBytesWithStreamOptions) {
  auto listener = ListenOn("127.0.0.1", 0);
  auto client = ConnectPrivate("127.0.0.1", LocalPort(*listener));
  std::atomic<bool> stop{false};
  auto server = AcceptPrivatePeer(*listener, stop, 5s);
  EXPECT_FALSE(server->relayed());
  // Both the connecting and the accepted side must have Nagle disabled and a 5 s receive timeout.
  for (const auto& socket : {client, server}) {
    int nodelay = 0;
    socklen_t size = sizeof nodelay;
    getsockopt(socket->handle(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &size);
    EXPECT_NE(nodelay, 0);
    timeval timeout{};
    size = sizeof timeout;
    getsockopt(socket->handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, &size);
    EXPECT_EQ(timeout.tv_sec, 5);
  }
  ASSERT_EQ(send(client->handle(), "hi", 2, 0), 2);
  char buffer[2];
  // MSG_WAITALL makes recv wait for both bytes instead of returning after the first.
  ASSERT_EQ(recv(server->handle(), buffer, 2, MSG_WAITALL), 2);
  EXPECT_EQ(std::string(buffer, 2), "hi");
}

TEST(ConnectTest, PublicAddressRefusedBeforeConnecting) {
  // The policy check fails before any connection is attempted, so nothing is sent to the public
  // address.
  EXPECT_THAT([] { ConnectPrivate("8.8.8.8", kLanPort); },
              Throws("Only private IPv4 addresses are allowed"));
}

TEST(ConnectTest, RefusedConnectFails) {
  uint16_t port;
  {
    auto probe = ListenOn("127.0.0.1", 0);
    port = LocalPort(*probe);
  }
  EXPECT_THAT([&] { ConnectRaw("127.0.0.1", port); }, Throws("Connect failed"));
  // An address that cannot be parsed fails with the same message as a refused connection.
  EXPECT_THAT([&] { ConnectRaw("not an address", port); },
              Throws("Connect failed"));
}

TEST(ConnectTest, UnansweredConnectTimesOut) {
  // A listener that never accepts: once its queue is full, the kernel drops
  // further connection requests without refusing them.
  auto listener = ListenOn("127.0.0.1", 0);
  const uint16_t port = LocalPort(*listener);
  std::vector<std::shared_ptr<Socket>> queued;
  // Each unaccepted connection stays queued in `queued`; after at most eight 200 ms attempts one
  // must time out once the queue is full, or the test fails.
  for (int attempt = 0; attempt < 8; ++attempt) {
    try {
      queued.push_back(ConnectRaw("127.0.0.1", port, 200ms));
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Connect timeout");
      return;
    }
  }
  FAIL() << "every connect was answered";
}

TEST(LocalAddressesTest, SelectsSortsAndDeduplicates) {
  // Entries whose second flag is false are dropped, as are loopback and public addresses, leaving
  // nothing here.
  EXPECT_THAT(SelectLocalAddresses({{"127.0.0.1", true, true},
                                    {"8.8.4.4", true, true},
                                    {"192.168.0.5", false, true}}),
              IsEmpty());
  EXPECT_THAT(SelectLocalAddresses({{"10.0.0.2", true, false},
                                    {"192.168.1.7", true, true},
                                    {"10.0.0.3", true, false},
                                    {"10.0.0.2", true, true},
                                    {"172.20.0.1", true, true}}),
              ElementsAre("192.168.1.7", "10.0.0.2", "172.20.0.1", "10.0.0.3"));
}

// The interfaces of a private network namespace, one of each kind: a public
// address and a private one on an interface without a gateway (listed first
// by the system), the gateway's interface, and one that is down. The kernel
// marks a link running a moment after it is set up (its link-state work is
// batched), so the setup waits up to 5 s until v0 and v1 are.
constexpr char kNamespaceSetup[] =
    "ip link set lo up && "
    "ip link add v0 type veth peer name v1 && "
    "ip link add v2 type veth peer name v3 && "
    "ip addr add 192.168.7.2/24 dev v0 && "
    "ip addr add 10.1.0.5/24 dev v1 && "
    "ip addr add 8.8.8.8/32 dev v1 && "
    "ip addr add 172.16.0.9/24 dev v2 && "
    "ip link set v0 up && ip link set v1 up && "
    "ip route add default via 192.168.7.1 dev v0 && "
    "for i in $(seq 100); do "
    "  [ $(ip -o link show up | grep -c 'state UP') -ge 2 ] && break; "
    "  sleep 0.05; "
    "done";
// The child exits with this status when it cannot build the namespace, so the parent can skip
// rather than fail.
constexpr int kNoNamespace = 77;

// ListLocalIpv4 in a child process inside a fresh network namespace set up
// with kNamespaceSetup; the addresses one per line, or nullopt when this
// machine does not let the test make the namespace.
std::optional<std::string> ListInPrivateNamespace() {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // Needs the right to create a network namespace; without it the child reports kNoNamespace.
    if (unshare(CLONE_NEWNET) != 0) _exit(kNoNamespace);
    const std::string setup = std::string(kNamespaceSetup) + " >/dev/null 2>&1";
    if (std::system(setup.c_str()) != 0) _exit(kNoNamespace);
    std::string text;
    for (const std::string& address : ListLocalIpv4()) text += address + "\n";
    const bool written =
        write(out[1], text.data(), text.size()) == ssize_t(text.size());
    // _exit skips the atexit handlers and stdio flushing that the forked child inherited from the
    // test process.
    _exit(written ? 0 : 1);
  }
  // The parent must close its write end, or the read loop would never see end of file after the
  // child exits.
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, size_t(n));
  }
  close(out[0]);
  int status = 0;
  // When fork failed there is no child to wait for; the pipe simply read as empty.
  if (child < 0 || waitpid(child, &status, 0) != child) return std::nullopt;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
    return std::nullopt;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return text;
}

TEST(LocalAddressesTest, MachineListHoldsOnlyOfferableAddresses) {
  for (const std::string& address : ListLocalIpv4()) {
    EXPECT_TRUE(IsPrivateIpv4(address)) << address;
    EXPECT_FALSE(address.starts_with("127.")) << address;
  }
  const std::optional<std::string> listed = ListInPrivateNamespace();
  if (!listed) GTEST_SKIP() << "cannot make a network namespace here";
  EXPECT_EQ(*listed, "192.168.7.2\n10.1.0.5\n");
}

}  // namespace
}  // namespace solvanexus::lan
