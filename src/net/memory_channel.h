#ifndef SOLVANEXUS_NET_MEMORY_CHANNEL_H_
#define SOLVANEXUS_NET_MEMORY_CHANNEL_H_

#include <chrono>
#include <memory>
#include <string>

#include "base/clock.h"
#include "net/packet_channel.h"

namespace solvanexus {

struct MemoryLink;

struct MemoryChannelOptions {
  Clock clock;  // Deadlines; a virtual clock makes waits poll it.
  std::chrono::milliseconds read_timeout{8'000};
  // What the Viewer end reports as the Host certificate's fingerprint.
  std::string host_fingerprint;
};

// One end of two PacketChannels joined in memory: what one end sends the
// other receives, in order, with the packet limits and error texts of a
// SecureChannel. No socket, no TLS, and deadlines on any clock, so sessions
// run in one process and, where simpler, in virtual time. Thread use as for
// every PacketChannel; Close from any thread.
class MemoryChannel final : public PacketChannel {
 public:
  MemoryChannel(std::shared_ptr<MemoryLink> link, int side,
                const MemoryChannelOptions& options);
  // Closes the link, as the end of a TCP stream would.
  ~MemoryChannel() override;
  MemoryChannel(const MemoryChannel&) = delete;
  MemoryChannel& operator=(const MemoryChannel&) = delete;

  // Throws "Packet too large", or "Network write failed/timeout" once the
  // link is closed.
  void SendPacket(PacketType type, std::span<const uint8_t> payload) override;
  // Packets sent before a close are still delivered; then throws
  // "Connection closed or timed out". "TLS read deadline exceeded" when the
  // deadline passes first.
  Packet ReceivePacket(TimePoint deadline) override;
  std::chrono::milliseconds read_timeout() const override {
    return read_timeout_;
  }
  const Clock& clock() const override { return clock_; }
  const std::string& peer_fingerprint() const override {
    return peer_fingerprint_;
  }

  // Ends the link in both directions and wakes a blocked receiver on
  // either end (what shutting the socket down does to a SecureChannel).
  void Close();

 private:
  const std::shared_ptr<MemoryLink> link_;
  const int side_;  // 0 Host, 1 Viewer: the queue this end receives from.
  const Clock clock_;
  const std::chrono::milliseconds read_timeout_;
  const std::string peer_fingerprint_;
};

struct MemoryChannelPair {
  std::unique_ptr<MemoryChannel> host;
  std::unique_ptr<MemoryChannel> viewer;
};
MemoryChannelPair OpenMemoryChannelPair(
    const MemoryChannelOptions& options = {});

}  // namespace solvanexus

#endif  // SOLVANEXUS_NET_MEMORY_CHANNEL_H_
