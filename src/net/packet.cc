/*
 * Frames packets as a type byte plus a 4-byte big-endian length, and sets the largest payload each
 * type may carry on receipt. Senders build headers with PacketHeader; receivers pass a read header
 * to InboundPayloadSize before reading the payload; the free SendPacket and ReceivePacket forward
 * to a PacketChannel.
 */
#include "net/packet.h"

#include <stdexcept>

#include "base/byte_order.h"
#include "net/packet_channel.h"
#include "video/pointer_update.h"
#include "video/update_batch.h"

namespace solvanexus {

// Video updates must also fit what PacketHeader lets a sender send.
static_assert(kMaxUpdatePayload <= kMaxPacketPayload);

size_t InboundLimit(PacketType type) {
  switch (type) {
    case PacketType::kBulkTest:
      return kMaxPacketPayload;
    case PacketType::kVideoPatch:
    case PacketType::kVideoBatch:
      return kMaxUpdatePayload;
    case PacketType::kExchange:
      return 65'536;
    case PacketType::kPointerUpdate:
      return kMaxPointerPayload;
    case PacketType::kChatMessage:
      return kMaxChatPayload;
    case PacketType::kLocalLoginCredentials:
      return 545;
    case PacketType::kSrpServerHello:
    case PacketType::kSrpClientProof:
      return 512;
    default:
      return 128;
  }
}

std::array<uint8_t, kPacketHeaderSize> PacketHeader(PacketType type,
                                                    size_t size) {
  if (size > kMaxPacketPayload) throw std::runtime_error("Packet too large");
  // Brace initialisation puts the type in byte 0 and zeroes the four length bytes.
  std::array<uint8_t, kPacketHeaderSize> header{static_cast<uint8_t>(type)};
  // 300 bytes of kChatMessage give 2A 00 00 01 2C; the cast loses nothing, as size is at most
  // 8,000,000.
  StoreBigEndian32(header.data() + 1, static_cast<uint32_t>(size));
  return header;
}

size_t InboundPayloadSize(std::span<const uint8_t, kPacketHeaderSize> header) {
  const size_t size = LoadBigEndian32(header.data() + 1);
  // Any type value outside the switch falls to the default of 128 bytes.
  if (size > InboundLimit(static_cast<PacketType>(header[0]))) {
    throw std::runtime_error("Inbound packet limit exceeded");
  }
  return size;
}

void SendPacket(PacketChannel& channel, PacketType type,
                std::span<const uint8_t> payload) {
  channel.SendPacket(type, payload);
}

Packet ReceivePacket(PacketChannel& channel) {
  // The deadline is fixed when the call starts, not reset by partial arrival.
  return channel.ReceivePacket(channel.clock().Now() + channel.read_timeout());
}

}  // namespace solvanexus
