#ifndef SOLVANEXUS_NET_BYTE_STREAM_H_
#define SOLVANEXUS_NET_BYTE_STREAM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "net/lan.h"

namespace solvanexus {

// The bytes beneath a SecureChannel: a TCP stream in the program, a scripted
// source in tests and fuzzing. One thread reads while another writes.
class ByteStream {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~ByteStream() = default;

  // Waits for bytes until `deadline`, then reads at most buffer.size() of
  // them. Returns the count (> 0), 0 when the stream is closed or failed,
  // nullopt when the deadline passed before anything arrived.
  virtual std::optional<size_t> Read(std::span<uint8_t> buffer,
                                     TimePoint deadline) = 0;

  // Writes all of `bytes`; false when the stream refused (closed, failed or
  // timed out), after which the stream is unusable.
  virtual bool WriteAll(std::span<const uint8_t> bytes) = 0;

  // True when the stream leads through the relay server (longer deadlines).
  virtual bool relayed() const = 0;
};

// A ByteStream over a connected lan::Socket. Writes go out in blocking calls
// of at most 64 KiB, bounded by the socket's send time-out.
class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(std::shared_ptr<lan::Socket> socket);

  std::optional<size_t> Read(std::span<uint8_t> buffer,
                             TimePoint deadline) override;
  bool WriteAll(std::span<const uint8_t> bytes) override;
  bool relayed() const override { return socket_->relayed(); }

 private:
  const std::shared_ptr<lan::Socket> socket_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_NET_BYTE_STREAM_H_
