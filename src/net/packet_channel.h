#ifndef SOLVANEXUS_NET_PACKET_CHANNEL_H_
#define SOLVANEXUS_NET_PACKET_CHANNEL_H_

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "base/clock.h"
#include "net/packet.h"

namespace solvanexus {

// One end of a session's packet stream: a SecureChannel in the program, a
// MemoryChannel in tests and synthetic sessions. Authentication, admission
// and the session loops talk only to this. Exactly one thread sends and one
// other thread receives; any failure is final and ends the session.
class PacketChannel {
 public:
  virtual ~PacketChannel() = default;

  // Sending thread only. Sends one packet whole. Throws "Packet too large"
  // (payload above 8,000,000 bytes; nothing is sent) and the transport's
  // errors.
  virtual void SendPacket(PacketType type,
                          std::span<const uint8_t> payload) = 0;

  // Receiving thread only. The next whole packet, which must have arrived
  // by `deadline` (on clock()). Throws "Inbound packet limit exceeded"
  // (checked before the payload is read or allocated) and the transport's
  // errors, "TLS read deadline exceeded" when the deadline passes.
  virtual Packet ReceivePacket(TimePoint deadline) = 0;

  // Time allowed for receiving one packet.
  virtual std::chrono::milliseconds read_timeout() const = 0;

  // The clock the deadlines are measured on.
  virtual const Clock& clock() const = 0;

  // Viewer: fingerprint of the Host certificate seen in the handshake.
  // Host: empty.
  virtual const std::string& peer_fingerprint() const = 0;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_NET_PACKET_CHANNEL_H_
