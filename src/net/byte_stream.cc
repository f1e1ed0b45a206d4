#include "net/byte_stream.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace solvanexus {

SocketStream::SocketStream(std::shared_ptr<lan::Socket> socket)
    : socket_(std::move(socket)) {}

std::optional<size_t> SocketStream::Read(std::span<uint8_t> buffer,
                                         TimePoint deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{socket_->handle(), POLLIN, 0};
    const int ready = poll(
        &wait, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return 0;
    if (ready == 0) continue;  // Checks the deadline again.
    const ssize_t got =
        recv(socket_->handle(), buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

bool SocketStream::WriteAll(std::span<const uint8_t> bytes) {
  constexpr size_t kMaxSend = 65'536;
  while (!bytes.empty()) {
    const ssize_t sent = send(socket_->handle(), bytes.data(),
                              std::min(bytes.size(), kMaxSend), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace solvanexus
