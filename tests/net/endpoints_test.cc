#include "net/endpoints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <future>
#include <thread>

namespace solvanexus::lan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace std::chrono_literals;

template <typename F>
void ExpectError(F&& call, const char* message) {
  EXPECT_THAT(call, ThrowsMessage<std::runtime_error>(StrEq(message)));
}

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
  EXPECT_FALSE(IsPrivateIpv4(std::string_view("10.0.0.1\0junk", 13)));
}

TEST(ListenTest, RefusesNonPrivateAddresses) {
  for (const char* address : {"8.8.8.8", "example.com", "0.0.0.0", ""}) {
    ExpectError([&] { ListenOn(address, 0); },
                "Only private IPv4 addresses are allowed");
  }
}

TEST(ListenTest, SecondListenerOnSamePortFails) {
  auto first = ListenOn("127.0.0.1", 0);
  const uint16_t port = LocalPort(*first);
  ASSERT_NE(port, 0);
  ExpectError([&] { ListenOn("127.0.0.1", port); },
              "Cannot listen on selected IP/port");
}

TEST(AcceptTest, StopOrNoTimeLeftFailsAtOnce) {
  auto listener = ListenOn("127.0.0.1", 0);
  std::atomic<bool> stop{true};
  ExpectError([&] { AcceptPrivatePeer(*listener, stop, 10s); },
              "Invitation expired or stopped");
  stop = false;
  ExpectError([&] { AcceptPrivatePeer(*listener, stop, 0s); },
              "Invitation expired or stopped");
}

TEST(AcceptTest, ShortTimeoutExpires) {
  auto listener = ListenOn("127.0.0.1", 0);
  std::atomic<bool> stop{false};
  ExpectError([&] { AcceptPrivatePeer(*listener, stop, 150ms); },
              "Invitation expired or stopped");
}

TEST(AcceptTest, StopFlagEndsWaitingAccept) {
  auto listener = ListenOn("127.0.0.1", 0);
  std::atomic<bool> stop{false};
  auto waiter = std::async(std::launch::async,
                           [&] { AcceptPrivatePeer(*listener, stop, 60s); });
  std::this_thread::sleep_for(50ms);
  stop = true;
  ExpectError([&] { waiter.get(); }, "Invitation expired or stopped");
}

TEST(AcceptTest, ShutdownFromAnotherThreadStopsListener) {
  auto listener = ListenOn("127.0.0.1", 0);
  std::atomic<bool> stop{false};
  auto waiter = std::async(std::launch::async,
                           [&] { AcceptPrivatePeer(*listener, stop, 60s); });
  std::this_thread::sleep_for(50ms);
  listener->Shutdown();
  ExpectError([&] { waiter.get(); }, "Listener stopped");
}

TEST(AcceptTest, RejectedPeerIsDisconnected) {
  auto listener = ListenOn("127.0.0.1", 0);
  auto client = ConnectPrivate("127.0.0.1", LocalPort(*listener));
  std::atomic<bool> stop{false};
  ExpectError(
      [&] {
        AcceptPeer(*listener, stop, 5s, [](std::string_view) { return false; });
      },
      "Public peer rejected");
  char byte;
  EXPECT_EQ(recv(client->handle(), &byte, 1, 0), 0);
}

TEST(ConnectTest, ConnectedPairCarriesBytesWithStreamOptions) {
  auto listener = ListenOn("127.0.0.1", 0);
  auto client = ConnectPrivate("127.0.0.1", LocalPort(*listener));
  std::atomic<bool> stop{false};
  auto server = AcceptPrivatePeer(*listener, stop, 5s);
  EXPECT_FALSE(server->relayed());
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
  ASSERT_EQ(recv(server->handle(), buffer, 2, MSG_WAITALL), 2);
  EXPECT_EQ(std::string(buffer, 2), "hi");
}

TEST(ConnectTest, PublicAddressRefusedBeforeConnecting) {
  ExpectError([] { ConnectPrivate("8.8.8.8", kLanPort); },
              "Only private IPv4 addresses are allowed");
}

TEST(ConnectTest, RefusedConnectFails) {
  uint16_t port;
  {
    auto probe = ListenOn("127.0.0.1", 0);
    port = LocalPort(*probe);
  }
  ExpectError([&] { ConnectRaw("127.0.0.1", port); }, "Connect failed");
  ExpectError([&] { ConnectRaw("not an address", port); }, "Connect failed");
}

TEST(ConnectTest, UnansweredConnectTimesOut) {
  // A listener that never accepts: once its queue is full, the kernel drops
  // further connection requests without refusing them.
  auto listener = ListenOn("127.0.0.1", 0);
  const uint16_t port = LocalPort(*listener);
  std::vector<std::shared_ptr<Socket>> queued;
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

TEST(LocalAddressesTest, MachineListHoldsOnlyOfferableAddresses) {
  for (const std::string& address : ListLocalIpv4()) {
    EXPECT_TRUE(IsPrivateIpv4(address)) << address;
    EXPECT_FALSE(address.starts_with("127.")) << address;
  }
}

}  // namespace
}  // namespace solvanexus::lan
