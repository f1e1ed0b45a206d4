#ifndef SOLVANEXUS_NET_PACKET_H_
#define SOLVANEXUS_NET_PACKET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Packets inside the TLS stream: a type byte, the payload length as 4 bytes
// big-endian, the payload.
namespace solvanexus {

// The packet catalogue (H = Host, V = Viewer). Any other value can arrive
// and is read whole within the default limit; the receiving state rejects
// it.
enum class PacketType : uint8_t {
  kInvitationToken = 1,         // V→H invitation token text.
  kAccessGranted = 2,           // H→V empty, or 1 byte of exchange rights.
  kBulkTest = 3,                // H→V transport self-test only.
  kKeepalive = 4,               // Both, empty.
  kInputEvent = 5,              // V→H one mouse or keyboard event.
  kAccessDenied = 9,            // H→V empty.
  kApprovalPending = 10,        // H→V empty, about once a second.
  kSrpServerHello = 20,         // H→V salt and B.
  kSrpClientProof = 21,         // V→H A and client confirmation.
  kSrpServerProof = 22,         // H→V server confirmation.
  kSrpClientFinish = 23,        // V→H finish confirmation.
  kSrpDone = 24,                // H→V empty.
  kVideoPatch = 30,             // H→V screen update as a patch.
  kFrameAck = 31,               // V→H 4-byte big-endian sequence.
  kVideoBatch = 32,             // H→V screen update as a region batch.
  kPointerUpdate = 33,          // H→V pointer position and shape.
  kProtocolVersion = 40,        // Both, 3 bytes.
  kChatMessage = 42,            // Both, one chat message.
  kSessionConfirm = 44,         // V→H empty.
  kLocalLoginOffer = 50,        // H→V 1 byte.
  kLocalLoginCredentials = 51,  // V→H name length, name, password.
  kLocalLoginResult = 52,       // H→V 1 byte of rights.
  kExchange = 60,               // Both, file or clipboard exchange.
};

struct Packet {
  PacketType type;
  std::vector<uint8_t> payload;
};

// Largest payload SendPacket sends, whatever the type.
inline constexpr size_t kMaxPacketPayload = 8'000'000;

// Largest `ChatMessage` payload: one chat message's text.
inline constexpr size_t kMaxChatPayload = 2'048;

// Largest payload a receiver accepts for `type` (the same on both sides):
// 8,000,000 for BulkTest, VideoPatch and VideoBatch; 65,536 for Exchange;
// 70,000 for PointerUpdate; 2,048 for ChatMessage; 545 for
// LocalLoginCredentials; 512 for SrpServerHello and SrpClientProof; 128
// for every other value.
size_t InboundLimit(PacketType type);

inline constexpr size_t kPacketHeaderSize = 5;

// The header of a packet of `type` with `size` payload bytes. Throws
// "Packet too large" above kMaxPacketPayload.
std::array<uint8_t, kPacketHeaderSize> PacketHeader(PacketType type,
                                                    size_t size);

// The payload size a received header announces. Throws "Inbound packet
// limit exceeded" above the type's InboundLimit.
size_t InboundPayloadSize(std::span<const uint8_t, kPacketHeaderSize> header);

class PacketChannel;  // net/packet_channel.h

// Sending thread only: channel.SendPacket(type, payload).
void SendPacket(PacketChannel& channel, PacketType type,
                std::span<const uint8_t> payload);

// Receiving thread only. The next whole packet, which must arrive within
// the channel's read timeout (8 s, 30 s when relayed) from the start of the
// call; the channel's errors pass through.
Packet ReceivePacket(PacketChannel& channel);

}  // namespace solvanexus

#endif  // SOLVANEXUS_NET_PACKET_H_
