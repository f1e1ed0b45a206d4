#include "net/packet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/byte_order.h"
#include "support/bytes.h"
#include "support/channel_pair.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::ChannelPair;
using testing::OpenChannelPair;
using testing::RandomBytes;
using testing::Throws;

// A packet header as it goes on the wire.
Bytes Header(uint8_t type, uint32_t size) {
  Bytes header{type};
  AppendBigEndian32(header, size);
  return header;
}

TEST(PacketTest, PacketsArriveWholeAndInOrder) {
  ChannelPair pair = OpenChannelPair();
  // Sizes around the record boundaries: the 5-byte header shares the first
  // record with the payload.
  const std::pair<PacketType, size_t> packets[] = {
      {PacketType::kKeepalive, 0},
      {PacketType::kChatMessage, 2'048},
      {PacketType::kExchange, 16'379},
      {PacketType::kExchange, 16'380},
      {PacketType::kExchange, 32'763},
      {PacketType::kExchange, 65'536},
      {PacketType::kBulkTest, kMaxPacketPayload},
      {PacketType(77), 3},
  };
  auto sender = std::async(std::launch::async, [&] {
    uint8_t seed = 0;
    for (const auto& [type, size] : packets) {
      SendPacket(*pair.host, type, RandomBytes(size, ++seed));
    }
  });
  uint8_t seed = 0;
  for (const auto& [type, size] : packets) {
    const Packet packet = ReceivePacket(*pair.viewer);
    EXPECT_EQ(packet.type, type);
    EXPECT_EQ(packet.payload, RandomBytes(size, ++seed)) << size;
  }
  sender.get();
}

TEST(PacketTest, OversizedPacketIsNotSent) {
  ChannelPair pair = OpenChannelPair();
  EXPECT_THAT(
      [&] {
        SendPacket(*pair.host, PacketType::kBulkTest,
                   RandomBytes(kMaxPacketPayload + 1, 0));
      },
      Throws("Packet too large"));
  SendPacket(*pair.host, PacketType::kKeepalive, {});
  EXPECT_EQ(ReceivePacket(*pair.viewer).type, PacketType::kKeepalive);
}

// Each type's payload limit is accepted and one byte more is refused.
TEST(PacketTest, InboundLimitsPerType) {
  const struct {
    uint8_t type;
    uint32_t limit;
  } cases[] = {
      {3, 8'000'000}, {30, 8'000'000}, {32, 8'000'000}, {60, 65'536},
      {33, 70'000},   {42, 2'048},     {51, 545},       {20, 512},
      {21, 512},      {22, 128},       {1, 128},        {4, 128},
      {5, 128},       {0, 128},        {200, 128},      {255, 128},
  };
  ChannelPair pair = OpenChannelPair();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.limit));
    auto sender = std::async(std::launch::async, [&] {
      SendPacket(*pair.viewer, PacketType(c.type), RandomBytes(c.limit, 9));
    });
    EXPECT_EQ(ReceivePacket(*pair.host).payload.size(), c.limit);
    sender.get();
    // Only the header goes out: the receiver must fail without waiting for
    // a payload. Each refusal ends its channel.
    ChannelPair fresh = OpenChannelPair();
    fresh.viewer->Send(Header(c.type, c.limit + 1));
    EXPECT_THAT([&] { ReceivePacket(*fresh.host); },
                Throws("Inbound packet limit exceeded"));
  }
  ChannelPair fresh = OpenChannelPair();
  fresh.viewer->Send(Header(3, 0xffffffff));
  EXPECT_THAT([&] { ReceivePacket(*fresh.host); },
              Throws("Inbound packet limit exceeded"));
}

TEST(PacketTest, HeaderSplitAcrossRecordsIsReassembled) {
  testing::HostWithTestClient pair = testing::OpenHostWithTestClient();
  auto& client = *pair.client;
  const auto header = Header(42, 4);
  client.WriteRecord(std::span(header).first(2));
  client.WriteRecord(std::span(header).subspan(2));
  client.WriteRecord(std::vector<uint8_t>{'a', 'b'});
  client.WriteRecord(std::vector<uint8_t>{'c', 'd', 4, 0, 0});
  pair.Flush();
  Packet packet = ReceivePacket(*pair.host);
  EXPECT_EQ(packet.type, PacketType::kChatMessage);
  EXPECT_EQ(packet.payload, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  // The next header began in the same record as the end of this payload.
  client.WriteRecord(std::vector<uint8_t>{0, 0});
  pair.Flush();
  packet = ReceivePacket(*pair.host);
  EXPECT_EQ(packet.type, PacketType::kKeepalive);
  EXPECT_TRUE(packet.payload.empty());
}

TEST(PacketTest, DeadlineCoversTheWholePacket) {
  ChannelOptions options;
  options.read_timeout = 100ms;
  options.relayed_read_timeout = 1000ms;
  // A packet whose second half comes 250 ms after the read started: too late
  // for a direct stream, in time for a relayed one.
  for (bool relayed : {false, true}) {
    SCOPED_TRACE(relayed ? "relayed" : "direct");
    ChannelPair pair = OpenChannelPair(options);
    pair.host_socket->set_relayed(relayed);
    const auto payload = RandomBytes(1'000, 1);
    auto sender = std::async(std::launch::async, [&] {
      pair.viewer->Send(Header(42, 1'000), std::span(payload).first(500));
      std::this_thread::sleep_for(250ms);
      pair.viewer->Send(std::span(payload).subspan(500));
    });
    if (relayed) {
      EXPECT_EQ(ReceivePacket(*pair.host).payload, payload);
    } else {
      EXPECT_THAT([&] { ReceivePacket(*pair.host); },
                  Throws("TLS read deadline exceeded"));
    }
    sender.get();
  }
}

}  // namespace
}  // namespace solvanexus
