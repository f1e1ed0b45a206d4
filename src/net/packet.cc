#include "net/packet.h"

#include <stdexcept>

namespace solvanexus {

size_t InboundLimit(PacketType type) {
  switch (type) {
    case PacketType::kBulkTest:
    case PacketType::kVideoPatch:
    case PacketType::kVideoBatch:
      return 8'000'000;
    case PacketType::kExchange:
      return 65'536;
    case PacketType::kPointerUpdate:
      return 70'000;
    case PacketType::kChatMessage:
      return 2'048;
    case PacketType::kLocalLoginCredentials:
      return 545;
    case PacketType::kSrpServerHello:
    case PacketType::kSrpClientProof:
      return 512;
    default:
      return 128;
  }
}

void SendPacket(SecureChannel& channel, PacketType type,
                std::span<const uint8_t> payload) {
  if (payload.size() > kMaxPacketPayload) {
    throw std::runtime_error("Packet too large");
  }
  const uint32_t size = static_cast<uint32_t>(payload.size());
  const uint8_t header[5] = {
      static_cast<uint8_t>(type), static_cast<uint8_t>(size >> 24),
      static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
      static_cast<uint8_t>(size)};
  channel.Send(header, payload);
}

Packet ReceivePacket(SecureChannel& channel) {
  const SecureChannel::TimePoint deadline =
      std::chrono::steady_clock::now() + channel.read_timeout();
  uint8_t header[5];
  channel.Receive(header, deadline);
  const auto type = static_cast<PacketType>(header[0]);
  const size_t size = (size_t{header[1]} << 24) | (size_t{header[2]} << 16) |
                      (size_t{header[3]} << 8) | size_t{header[4]};
  if (size > InboundLimit(type)) {
    throw std::runtime_error("Inbound packet limit exceeded");
  }
  Packet packet{type, std::vector<uint8_t>(size)};
  channel.Receive(packet.payload, deadline);
  return packet;
}

}  // namespace solvanexus
