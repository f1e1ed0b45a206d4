/*
 * Joins two MemoryChannel ends through one shared MemoryLink: each end pushes onto the other end's
 * queue and pops from its own, under one mutex, with one condition variable waking receivers.
 * Closing either end marks the whole link closed, so sends then fail on both ends while already
 * queued packets stay readable.
 */
#include "net/memory_channel.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace solvanexus {

struct MemoryLink {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Packet> queues[2];  // Guarded by mutex; [side] is side's input.
  bool closed = false;           // Guarded by mutex.
};

MemoryChannel::MemoryChannel(std::shared_ptr<MemoryLink> link, int side,
                             const MemoryChannelOptions& options)
    : link_(std::move(link)),
      side_(side),
      clock_(options.clock),
      read_timeout_(options.read_timeout),
      peer_fingerprint_(side == 1 ? options.host_fingerprint : "") {}

MemoryChannel::~MemoryChannel() { Close(); }

void MemoryChannel::SendPacket(PacketType type,
                               std::span<const uint8_t> payload) {
  // Called only for its throw, before anything is queued; the header itself is discarded.
  PacketHeader(type, payload.size());  // The sender's size check.
  {
    std::lock_guard lock(link_->mutex);
    if (link_->closed) throw std::runtime_error("Network write failed/timeout");
    // Side 0 writes to queue 1 and side 1 to queue 0.
    link_->queues[1 - side_].push_back(
        Packet{type, {payload.begin(), payload.end()}});
  }
  link_->wake.notify_all();
}

Packet MemoryChannel::ReceivePacket(TimePoint deadline) {
  std::unique_lock lock(link_->mutex);
  std::deque<Packet>& queue = link_->queues[side_];
  // False only when the deadline passes with nothing queued and the link still open.
  if (!clock_.WaitUntil(lock, link_->wake, deadline,
                        [&] { return !queue.empty() || link_->closed; })) {
    throw std::runtime_error("TLS read deadline exceeded");
  }
  // Woken by a close with the queue drained.
  if (queue.empty()) throw std::runtime_error("Connection closed or timed out");
  Packet packet = std::move(queue.front());
  queue.pop_front();
  // Checked after popping, so the oversize packet is already removed from the queue when this
  // throws.
  if (packet.payload.size() > InboundLimit(packet.type)) {
    throw std::runtime_error("Inbound packet limit exceeded");
  }
  return packet;
}

void MemoryChannel::Close() {
  {
    std::lock_guard lock(link_->mutex);
    // The flag is on the shared link, so it ends both directions; the destructor of either end
    // calls this.
    link_->closed = true;
  }
  link_->wake.notify_all();
}

MemoryChannelPair OpenMemoryChannelPair(const MemoryChannelOptions& options) {
  auto link = std::make_shared<MemoryLink>();
  return {std::make_unique<MemoryChannel>(link, 0, options),
          std::make_unique<MemoryChannel>(link, 1, options)};
}

}  // namespace solvanexus
