// A Host and a Viewer in one process meet through a relay server started by
// the test and run their whole session stack over it: TCP, relay lines, TLS,
// the access-code proof and framed packets in both directions at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/access_code.h"
#include "net/identity.h"
#include "net/packet.h"
#include "net/relay_client.h"
#include "net/secure_channel.h"
#include "net/srp.h"
#include "relay_test_util.h"
#include "support/bytes.h"
#include "support/channel_pair.h"

namespace solvanexus {
namespace {

using testing::RandomBytes;

constexpr char kWrongCode[] = "Wrong access code or peer authentication failed";

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Both ends of a session made through the relay, or the error each side
// ended with.
struct RelayedSession {
  std::unique_ptr<SecureChannel> host;
  std::unique_ptr<SecureChannel> viewer;
  std::string host_error;
  std::string viewer_error;
};

// The Host registers and waits, the Viewer joins by the ID; then TLS (no
// pin: the code binds the certificate) and SRP with each side's code. Only
// the Host can tell a wrong code; the Viewer then sees the stream end.
RelayedSession MeetThroughRelay(const std::string& host_code,
                                const std::string& viewer_code) {
  const std::shared_ptr<const lan::Identity> identity =
      testing::SharedTestIdentity();
  lan::RelayRegistration registration = lan::RegisterHost();
  RelayedSession session;
  std::thread host([&] {
    try {
      std::atomic<bool> stop{false};
      lan::WaitForPartner(*registration.socket, stop, std::chrono::seconds(10));
      session.host = OpenSecureChannel(registration.socket, identity, "", true);
      SrpServer(*session.host, host_code,
                lan::CertificateFingerprint(*identity));
    } catch (const std::runtime_error& error) {
      // As a Host session does on failure: the Viewer sees the stream end.
      session.host_error = error.what();
      if (session.host) CloseSecureChannel(std::move(session.host));
      registration.socket->Shutdown();
    }
  });
  try {
    session.viewer =
        OpenSecureChannel(lan::JoinHost(registration.id), nullptr, "", true);
    SrpClient(*session.viewer, viewer_code);
  } catch (const std::runtime_error& error) {
    session.viewer_error = error.what();
  }
  host.join();
  return session;
}

TEST(RelaySessionTest, SessionRunsThroughTheRelay) {
  testing::RelayRunner relay;
  testing::ScopedRelayPort use_relay(relay.port());
  const std::string code = GenerateAccessCode();
  std::string typed = " " + code + " ";
  std::transform(typed.begin(), typed.end(), typed.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  RelayedSession session = MeetThroughRelay(code, typed);
  ASSERT_EQ(session.host_error, "");
  ASSERT_EQ(session.viewer_error, "");

  // Full duplex: screen-sized packets one way, small ones the other, each
  // side sending on one thread while receiving on another.
  constexpr int kBulk = 8;
  constexpr int kSmall = 200;
  std::thread host_sender([&] {
    for (int i = 0; i < kBulk; ++i) {
      SendPacket(*session.host, PacketType::kBulkTest, RandomBytes(1 << 20, i));
    }
  });
  std::thread viewer_sender([&] {
    for (int i = 0; i < kSmall; ++i) {
      SendPacket(*session.viewer, PacketType::kChatMessage,
                 Bytes("message " + std::to_string(i)));
    }
  });
  std::vector<Packet> at_viewer, at_host;
  for (int i = 0; i < kBulk; ++i) {
    at_viewer.push_back(ReceivePacket(*session.viewer));
  }
  for (int i = 0; i < kSmall; ++i) {
    at_host.push_back(ReceivePacket(*session.host));
  }
  host_sender.join();
  viewer_sender.join();
  for (int i = 0; i < kBulk; ++i) {
    EXPECT_EQ(at_viewer[i].type, PacketType::kBulkTest);
    EXPECT_EQ(at_viewer[i].payload, RandomBytes(1 << 20, i)) << i;
  }
  for (int i = 0; i < kSmall; ++i) {
    EXPECT_EQ(at_host[i].type, PacketType::kChatMessage);
    EXPECT_EQ(at_host[i].payload, Bytes("message " + std::to_string(i)));
  }
  CloseSecureChannel(std::move(session.viewer));
  CloseSecureChannel(std::move(session.host));
}

TEST(RelaySessionTest, WrongCodeFailsOnBothSides) {
  testing::RelayRunner relay;
  testing::ScopedRelayPort use_relay(relay.port());
  std::string code = GenerateAccessCode();
  std::string other = code;
  other[0] = other[0] == '2' ? '3' : '2';
  RelayedSession session = MeetThroughRelay(code, other);
  EXPECT_EQ(session.host_error, kWrongCode);
  EXPECT_EQ(session.viewer_error, "Connection closed or timed out");
}

}  // namespace
}  // namespace solvanexus
