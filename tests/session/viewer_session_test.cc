#include "session/viewer_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/byte_stream.h"
#include "net/endpoints.h"
#include "net/packet_channel.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

// A Viewer's channel on a broken connection: every send fails, and a read
// waits until the session shuts its socket down. A keepalive that was
// already on its way is still handed out after the shutdown; then the
// channel is closed.
class BrokenSendChannel final : public PacketChannel {
 public:
  explicit BrokenSendChannel(std::shared_ptr<lan::Socket> socket)
      : stream_(std::move(socket)) {}

  void SendPacket(PacketType, std::span<const uint8_t>) override {
    throw std::runtime_error("Network write failed/timeout");
  }

  Packet ReceivePacket(TimePoint deadline) override {
    uint8_t byte = 0;
    // Nothing is ever sent to this socket: only its shutdown ends the wait.
    if (!stream_.Read({&byte, 1}, deadline)) {
      throw std::runtime_error("TLS read deadline exceeded");
    }
    if (in_flight_) {
      in_flight_ = false;
      return {PacketType::kKeepalive, {}};
    }
    throw std::runtime_error("Connection closed or timed out");
  }

  std::chrono::milliseconds read_timeout() const override {
    return std::chrono::seconds(10);
  }
  const Clock& clock() const override { return clock_; }
  const std::string& peer_fingerprint() const override { return fingerprint_; }

 private:
  SocketStream stream_;
  bool in_flight_ = true;
  const Clock clock_;
  const std::string fingerprint_;
};

// The sender's first keepalive fails. The session must end with the error
// the receive loop meets on the shut channel, even though that loop is
// still handed a packet after the shutdown; a sender that also raised the
// stop flag would let the loop leave quietly, as after a user's stop.
TEST(ViewerSessionTest, FailedSendEndsTheSessionWithTheReceiveError) {
  std::mutex log_lock;
  std::vector<std::string> log;
  SessionState state({}, [&](std::string_view line) {
    std::lock_guard lock(log_lock);
    log.emplace_back(line);
  });
  const lan::LoopbackPair sockets = lan::ConnectLoopback();
  BrokenSendChannel channel(sockets.viewer);
  const SessionRequest request;
  FrameDisplay display;

  EXPECT_THAT(
      [&] {
        StreamViewerSession(request, state, {channel, *sockets.viewer},
                            ViewerParts{}, display);
      },
      testing::Throws("Connection closed or timed out"));
  EXPECT_FALSE(state.stop_ordered);
  EXPECT_THAT(log, ::testing::Contains(
                       "Viewer send ended: Network write failed/timeout"));
}

}  // namespace
}  // namespace solvanexus
