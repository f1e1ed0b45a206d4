/*
 * Adapts a shared lan::Socket to ByteStream: Read waits for readability in slices bounded by the
 * deadline, then takes one receive; WriteAll sends pieces of at most 64 KiB until every byte is
 * out or a send fails.
 */
#include "net/byte_stream.h"

#include <algorithm>

#include "platform/tcp_socket.h"

namespace solvanexus {

SocketStream::SocketStream(std::shared_ptr<lan::Socket> socket)
    : socket_(std::move(socket)) {}

std::optional<size_t> SocketStream::Read(std::span<uint8_t> buffer,
                                         TimePoint deadline) {
  for (;;) {
    // Rounding up turns a remaining 0.3 ms into 1 ms instead of 0, which would end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const SocketWait wait = WaitReadable(socket_->handle(), left);
    if (wait == SocketWait::kFailed) return 0;
    if (wait == SocketWait::kTimeout) continue;  // Checks the deadline again.
    const std::ptrdiff_t got =
        ReceiveSome(socket_->handle(), buffer.data(), buffer.size());
    // An error and an orderly close both return 0, the closed signal.
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

bool SocketStream::WriteAll(std::span<const uint8_t> bytes) {
  constexpr size_t kMaxSend = 65'536;
  while (!bytes.empty()) {
    const std::ptrdiff_t sent = SendSome(socket_->handle(), bytes.data(),
                                         std::min(bytes.size(), kMaxSend));
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace solvanexus
