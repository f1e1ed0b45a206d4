/*
 * Tests the relay client's protocol: registering a host, joining by ID, waiting for the partner,
 * reading reply lines, and choosing the relay address. RelayRunner provides a real relay for the
 * end-to-end cases. FakeRelay answers one scripted reply, to check how the client parses replies
 * and which request line it sends. ScopedRelayPort points the client at the port the test listens
 * on.
 */
#include "net/relay_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/endpoints.h"
#include "relay_test_util.h"
#include "support/errors.h"

namespace solvanexus::lan {
namespace {

using namespace std::chrono_literals;
using testing::ErrorOf;
using ::testing::HasSubstr;
using testing::RelayRunner;
using testing::ScopedRelayPort;

// The exact error texts the client throws when the relay closes the connection, and when a wait
// times out or is cancelled.
constexpr char kClosed[] = "Relay closed: expired, busy or ID unavailable";
constexpr char kTimeout[] = "Relay timeout or cancelled";

// A scripted relay for one client: accepts one connection, reads its request
// line, answers `reply` and then either closes or holds the connection until
// the client closes it.
class FakeRelay {
 public:
  FakeRelay(std::string reply, bool close_after_reply)
      : listener_(ListenOn("127.0.0.1", 0)), port_(LocalPort(*listener_)) {
    thread_ = std::thread([this, reply, close_after_reply] {
      pollfd wait{listener_->handle(), POLLIN, 0};
      // With no client within 10 s the thread returns, and request_ stays empty.
      if (poll(&wait, 1, 10'000) != 1) return;
      testing::TestSocket peer(accept(listener_->handle(), nullptr, nullptr));
      request_ = peer.ReadLine();
      peer.SendAll(reply);
      if (!close_after_reply) peer.ClosedByPeer();
    });
  }
  // Joining in the destructor ends the thread before the members it uses are destroyed.
  ~FakeRelay() { Join(); }

  uint16_t port() const { return port_; }
  // The request line received; call once the client has let go.
  const std::string& request() {
    Join();
    return request_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::shared_ptr<Socket> listener_;
  uint16_t port_;
  std::string request_;
  std::thread thread_;
};

TEST(RelayClientTest, HostAndViewerMeetThroughTheRelay) {
  RelayRunner relay;
  ScopedRelayPort use_relay(relay.port());
  // A real registration yields a 12-character ID. WaitForPartner blocks on another thread until
  // JoinHost pairs the viewer, and then bytes sent by the viewer arrive at the host.
  RelayRegistration host = RegisterHost();
  EXPECT_EQ(host.id.size(), 12u);

  std::atomic<bool> stop{false};
  std::thread waiter([&] { WaitForPartner(*host.socket, stop); });
  std::shared_ptr<Socket> viewer = JoinHost(host.id);
  waiter.join();
  // Both streams are relayed, with 30-second send and receive limits.
  for (const auto& socket : {host.socket, viewer}) {
    EXPECT_TRUE(socket->relayed());
    for (int option : {SO_SNDTIMEO, SO_RCVTIMEO}) {
      timeval timeout{};
      socklen_t size = sizeof timeout;
      getsockopt(socket->handle(), SOL_SOCKET, option, &timeout, &size);
      EXPECT_EQ(timeout.tv_sec, 30) << option;
      EXPECT_EQ(timeout.tv_usec, 0) << option;
    }
  }

  ASSERT_EQ(send(viewer->handle(), "hello", 5, 0), 5);
  char received[5];
  ASSERT_EQ(recv(host.socket->handle(), received, 5, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(received, 5), "hello");

  // The round-trip time is reported only while the socket is marked as relayed; clearing the flag
  // makes it 0.
  EXPECT_GT(RelayRttMicros(*viewer), 0u);
  viewer->set_relayed(false);
  EXPECT_EQ(RelayRttMicros(*viewer), 0u);
}

TEST(RelayClientTest, RelayEndsWaitsAndRefusesUnknownIds) {
  relay::RelayOptions options;
  // After 200 ms the relay drops the waiting host, and the ID can no longer be joined, so both
  // calls fail with kClosed.
  options.wait_limit = 200ms;
  RelayRunner relay(options);
  ScopedRelayPort use_relay(relay.port());
  RelayRegistration host = RegisterHost();
  std::atomic<bool> stop{false};
  EXPECT_EQ(ErrorOf([&] { WaitForPartner(*host.socket, stop); }), kClosed);
  EXPECT_EQ(ErrorOf([&] { JoinHost(host.id); }), kClosed);
}

TEST(RelayClientTest, ChecksTheRegistrationReply) {
  struct Case {
    std::string reply;
    bool close;
    std::string error;
  };
  // Only "ID " followed by exactly 12 characters from 0-9 and A-F, ending in "\n", is accepted. A
  // \r before the newline is an invalid reply, not an invalid ID. 64 bytes with no newline on a
  // held connection hit the 2 s limit. A partial line followed by a close gives kClosed.
  const Case cases[] = {
      {"ID 0123456789AB\n", false, ""},
      {"ID 0123456789AB\r\n", false, "Invalid relay reply"},
      {"ID 0123456789ABC\n", false, "Invalid relay ID"},
      {"ID 0123456789aB\n", false, "Invalid relay ID"},
      {"ID  0123456789A\n", false, "Invalid relay ID"},
      {"PAIRED\n", false, "Invalid relay ID"},
      {std::string(64, 'I'), false, kTimeout},
      {"ID 0123", true, kClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    FakeRelay fake(c.reply, c.close);
    ScopedRelayPort use_relay(fake.port());
    if (c.error.empty()) {
      EXPECT_EQ(RegisterHost(2s).id, "0123456789AB");
    } else {
      EXPECT_EQ(ErrorOf([] { RegisterHost(2s); }), c.error);
    }
    // Whatever the reply, the client sends the same registration line.
    EXPECT_EQ(fake.request(), "SX1 H\n");
  }
}

TEST(RelayClientTest, ChecksThePairingReply) {
  struct Case {
    std::string reply;
    bool close;
    std::string error;
  };
  // Only the exact line "PAIRED" pairs. A trailing space or lowercase letters fail the pairing,
  // and a DEL byte makes the reply invalid. A silent close gives kClosed, while silence on an open
  // connection hits the 300 ms limit.
  const Case cases[] = {
      {"PAIRED\n", false, ""},
      {"PAIRED \n", false, "Relay pairing failed"},
      {"paired\n", false, "Relay pairing failed"},
      {"PAIRED\x7f\n", false, "Invalid relay reply"},
      {"", true, kClosed},
      {"", false, kTimeout},  // The relay says nothing within the limit.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    FakeRelay fake(c.reply, c.close);
    ScopedRelayPort use_relay(fake.port());
    if (c.error.empty()) {
      EXPECT_TRUE(JoinHost("0123456789AB", 300ms)->relayed());
    } else {
      EXPECT_EQ(ErrorOf([] { JoinHost("0123456789AB", 300ms); }), c.error);
    }
    EXPECT_EQ(fake.request(), "SX1 J 0123456789AB\n");
  }
}

TEST(RelayClientTest, RefusesMalformedIdsBeforeConnecting) {
  std::shared_ptr<Socket> listener = ListenOn("127.0.0.1", 0);
  ScopedRelayPort use_relay(LocalPort(*listener));
  // Lowercase letters, 11 or 13 characters, a non-hex "G", an empty ID and embedded spaces all get
  // the same message.
  for (const char* id : {"0123456789ab", "0123456789A", "0123456789ABC",
                         "0123456789AG", "", "0123 4567 89AB"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ErrorOf([&] { JoinHost(id); }),
              "Enter the 12-character Internet ID");
  }
  // A zero-timeout poll finding nothing pending shows that no connection was even attempted.
  pollfd pending{listener->handle(), POLLIN, 0};
  EXPECT_EQ(poll(&pending, 1, 0), 0);
}

TEST(RelayClientTest, LineReaderLeavesThePartnerStreamAlone) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  Socket reader(ends[0]), writer(ends[1]);
  // The 10 bytes are "PAIRED\n" (7) plus 3 bytes of the partner's stream. The reader returns the
  // line without its newline and must leave exactly those 3 bytes unread in the socket.
  ASSERT_EQ(send(writer.handle(), "PAIRED\n\x16\x03\x01", 10, 0), 10);
  const std::atomic<bool> never{false};
  EXPECT_EQ(ReadRelayLine(reader, never, 1s), "PAIRED");
  char rest[4];
  EXPECT_EQ(recv(reader.handle(), rest, sizeof rest, MSG_DONTWAIT), 3);
  EXPECT_EQ(std::string(rest, 3), "\x16\x03\x01");
}

TEST(RelayClientTest, WaitEndsOnStopOrShutdown) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  Socket host(ends[0]), relay_end(ends[1]);
  // A stop flag that is already set, and one set 50 ms into the wait, both end the wait as
  // kTimeout. Shutting the host socket down instead gives kClosed.
  std::atomic<bool> stop{true};
  EXPECT_EQ(ErrorOf([&] { WaitForPartner(host, stop); }), kTimeout);

  stop = false;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop = true;
  });
  EXPECT_EQ(ErrorOf([&] { WaitForPartner(host, stop); }), kTimeout);
  stopper.join();

  stop = false;
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    host.Shutdown();
  });
  EXPECT_EQ(ErrorOf([&] { WaitForPartner(host, stop); }), kClosed);
  closer.join();
}

TEST(RelayClientTest, RelayAddressComesFromTheBuildOrTheEnvironment) {
  // With both variables unset, the build's address and port 51445 apply. A valid variable
  // overrides them, but port 70000 is out of range and falls back to 51445, not to the earlier
  // 6000.
  unsetenv("SOLVANEXUS_RELAY_ADDRESS");
  unsetenv("SOLVANEXUS_RELAY_PORT");
  EXPECT_EQ(ConfiguredRelay().address, SX_RELAY_ADDRESS);
  EXPECT_EQ(ConfiguredRelay().port, 51445);
  setenv("SOLVANEXUS_RELAY_ADDRESS", "203.0.113.7", 1);
  setenv("SOLVANEXUS_RELAY_PORT", "6000", 1);
  EXPECT_EQ(ConfiguredRelay().address, "203.0.113.7");
  EXPECT_EQ(ConfiguredRelay().port, 6000);
  setenv("SOLVANEXUS_RELAY_PORT", "70000", 1);
  EXPECT_EQ(ConfiguredRelay().port, 51445);
  // The variables are cleared again so later tests see the defaults.
  unsetenv("SOLVANEXUS_RELAY_ADDRESS");
  unsetenv("SOLVANEXUS_RELAY_PORT");

  // The test takes a free port and closes its listener, so a connection to it is refused. The
  // error names the address and the port.
  std::shared_ptr<Socket> closed = ListenOn("127.0.0.1", 0);
  const uint16_t port = LocalPort(*closed);
  closed.reset();
  ScopedRelayPort nothing_there(port);
  EXPECT_EQ(ErrorOf([] { ConnectRelay(); }),
            "Relay 127.0.0.1:" + std::to_string(port) +
                " unreachable: Connect failed");
}

}  // namespace
}  // namespace solvanexus::lan
