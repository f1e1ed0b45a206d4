/*
 * Tests for the in-memory channel pair. Packets must cross in order in both directions, and only
 * the viewer side reports a peer fingerprint. Size limits and closing fail with the same messages
 * as a secure channel. Receive deadlines follow the channel's injected clock, so a ManualClock can
 * expire them without real waiting, and Close wakes a blocked receiver.
 */
#include "net/memory_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/packet.h"
#include "support/codec_harness.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using testing::ErrorOf;

TEST(MemoryChannelTest, CarriesPacketsInOrderBothWays) {
  MemoryChannelOptions options;
  options.host_fingerprint = "ab";
  // The host fingerprint set in the options becomes the viewer's peer fingerprint, while the host
  // side reports an empty one.
  MemoryChannelPair pair = OpenMemoryChannelPair(options);
  const std::vector<uint8_t> chat = {1, 2, 3};
  SendPacket(*pair.viewer, PacketType::kKeepalive, {});
  SendPacket(*pair.viewer, PacketType::kChatMessage, chat);
  SendPacket(*pair.host, PacketType::kSrpDone, {});
  EXPECT_EQ(ReceivePacket(*pair.host).type, PacketType::kKeepalive);
  const Packet second = ReceivePacket(*pair.host);
  EXPECT_EQ(second.type, PacketType::kChatMessage);
  EXPECT_EQ(second.payload, chat);
  EXPECT_EQ(ReceivePacket(*pair.viewer).type, PacketType::kSrpDone);
  EXPECT_EQ(pair.viewer->peer_fingerprint(), "ab");
  EXPECT_EQ(pair.host->peer_fingerprint(), "");
}

TEST(MemoryChannelTest, LimitsAndEndsLikeASecureChannel) {
  MemoryChannelPair pair = OpenMemoryChannelPair();
  EXPECT_EQ(ErrorOf([&] {
              SendPacket(*pair.host, PacketType::kVideoBatch,
                         std::vector<uint8_t>(kMaxPacketPayload + 1));
            }),
            "Packet too large");
  // 129 bytes is one more than the receiver accepts for a keepalive: sending succeeds and only the
  // receiving side refuses it.
  SendPacket(*pair.host, PacketType::kKeepalive, std::vector<uint8_t>(129));
  EXPECT_EQ(ErrorOf([&] { ReceivePacket(*pair.viewer); }),
            "Inbound packet limit exceeded");

  // What was sent before the close still arrives; then the stream ends.
  SendPacket(*pair.host, PacketType::kKeepalive, {});
  // Resetting the host closes its end; the queued keepalive still arrives, then receiving ends and
  // sending fails with the write error.
  pair.host.reset();
  EXPECT_EQ(ReceivePacket(*pair.viewer).type, PacketType::kKeepalive);
  EXPECT_EQ(ErrorOf([&] { ReceivePacket(*pair.viewer); }),
            "Connection closed or timed out");
  EXPECT_EQ(
      ErrorOf([&] { SendPacket(*pair.viewer, PacketType::kKeepalive, {}); }),
      "Network write failed/timeout");
}

TEST(MemoryChannelTest, DeadlinesRunOnTheChannelClock) {
  ManualClock time;
  MemoryChannelOptions options;
  options.clock = time.clock();
  MemoryChannelPair pair = OpenMemoryChannelPair(options);
  // A deadline equal to the current clock time has already passed, so the receive fails at once.
  EXPECT_EQ(ErrorOf([&] { pair.host->ReceivePacket(time.Now()); }),
            "TLS read deadline exceeded");

  // A receiver blocked on a virtual 8 s deadline ends when the time is
  // advanced, not after 8 real seconds.
  const TimePoint deadline = time.Now() + 8s;
  std::string error;
  std::thread receiver(
      [&] { error = ErrorOf([&] { pair.host->ReceivePacket(deadline); }); });
  time.Advance(8s);
  receiver.join();
  EXPECT_EQ(error, "TLS read deadline exceeded");

  // Close wakes a receiver with no deadline in sight.
  std::thread closed([&] {
    error = ErrorOf([&] { pair.viewer->ReceivePacket(time.Now() + 1h); });
  });
  // Close on the host wakes the viewer's receive long before its one-hour virtual deadline.
  pair.host->Close();
  closed.join();
  EXPECT_EQ(error, "Connection closed or timed out");
}

}  // namespace
}  // namespace solvanexus
