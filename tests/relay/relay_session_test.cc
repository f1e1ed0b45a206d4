// A Host and a Viewer in one process meet through a relay server started by
// the test and run their session stack over it: TCP, relay lines, TLS and
// framed packets in both directions at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/identity.h"
#include "net/packet.h"
#include "net/relay_client.h"
#include "net/secure_channel.h"
#include "relay_test_util.h"

namespace solvanexus {
namespace {

using testing::Pattern;

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(RelaySessionTest, TlsAndPacketsFlowThroughTheRelay) {
  testing::RelayRunner relay;
  testing::ScopedRelayPort use_relay(relay.port());
  const std::shared_ptr<const lan::Identity> identity = lan::CreateIdentity();

  lan::RelayRegistration registration = lan::RegisterHost();
  std::unique_ptr<SecureChannel> host_channel;
  std::thread host([&] {
    std::atomic<bool> stop{false};
    lan::WaitForPartner(*registration.socket, stop);
    host_channel = OpenSecureChannel(registration.socket, identity, "", true);
  });
  std::unique_ptr<SecureChannel> viewer_channel =
      OpenSecureChannel(lan::JoinHost(registration.id), nullptr,
                        lan::CertificateFingerprint(*identity), false);
  host.join();
  ASSERT_NE(host_channel, nullptr);
  EXPECT_EQ(PeerFingerprint(*viewer_channel),
            lan::CertificateFingerprint(*identity));

  // Full duplex: screen-sized packets one way, small ones the other, each
  // side sending on one thread while receiving on another.
  constexpr int kBulk = 8;
  constexpr int kSmall = 200;
  std::thread host_sender([&] {
    for (int i = 0; i < kBulk; ++i) {
      SendPacket(*host_channel, PacketType::kBulkTest,
                 Bytes(Pattern(1 << 20, i)));
    }
  });
  std::thread viewer_sender([&] {
    for (int i = 0; i < kSmall; ++i) {
      SendPacket(*viewer_channel, PacketType::kChatMessage,
                 Bytes("message " + std::to_string(i)));
    }
  });
  std::vector<Packet> at_viewer, at_host;
  for (int i = 0; i < kBulk; ++i) {
    at_viewer.push_back(ReceivePacket(*viewer_channel));
  }
  for (int i = 0; i < kSmall; ++i) {
    at_host.push_back(ReceivePacket(*host_channel));
  }
  host_sender.join();
  viewer_sender.join();
  for (int i = 0; i < kBulk; ++i) {
    EXPECT_EQ(at_viewer[i].type, PacketType::kBulkTest);
    EXPECT_EQ(at_viewer[i].payload, Bytes(Pattern(1 << 20, i))) << i;
  }
  for (int i = 0; i < kSmall; ++i) {
    EXPECT_EQ(at_host[i].type, PacketType::kChatMessage);
    EXPECT_EQ(at_host[i].payload, Bytes("message " + std::to_string(i)));
  }
  CloseSecureChannel(std::move(viewer_channel));
  CloseSecureChannel(std::move(host_channel));
}

}  // namespace
}  // namespace solvanexus
