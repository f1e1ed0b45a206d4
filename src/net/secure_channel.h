#ifndef SOLVANEXUS_NET_SECURE_CHANNEL_H_
#define SOLVANEXUS_NET_SECURE_CHANNEL_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "net/byte_stream.h"
#include "net/lan.h"
#include "net/packet_channel.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

namespace solvanexus {

// Time limits of a channel. The defaults are the product's; tests shorten
// them to exercise the deadlines for real.
struct ChannelOptions {
  // Measures the deadlines. The byte stream waits in steady time, so a
  // virtual clock suits only streams that never wait.
  Clock clock;
  std::chrono::milliseconds handshake_timeout{10'000};
  std::chrono::milliseconds relayed_handshake_timeout{30'000};
  // Limit for receiving one whole packet.
  std::chrono::milliseconds read_timeout{8'000};
  std::chrono::milliseconds relayed_read_timeout{30'000};
};

// Largest plaintext carried by one TLS record.
inline constexpr size_t kMaxRecordPlaintext = 16'384;
// Undecrypted input beyond this ends the channel ("TLS input limit exceeded").
inline constexpr size_t kMaxPendingInput = 262'143;

// A TLS 1.2 stream between a Host (server) and a Viewer (client), made by
// OpenSecureChannel. After the handshake exactly one thread sends and one
// other thread receives; OpenSSL is driven through memory buffers, so the
// two only share a short lock around the TLS calls and never wait on each
// other's network I/O. Any failure is final: the owner closes the channel
// and shuts the socket down to wake the other thread. Plaintext the channel
// other's network I/O. Any failure is final: the owner closes the channel
// and shuts the socket down to wake the other thread. Packets are framed
// as net/packet.h describes.
class SecureChannel final : public PacketChannel {
 public:
  using TimePoint = solvanexus::TimePoint;

  ~SecureChannel() override;
  SecureChannel(const SecureChannel&) = delete;
  SecureChannel& operator=(const SecureChannel&) = delete;

  const std::string& peer_fingerprint() const override {
    return peer_fingerprint_;
  }

  // 8 s, 30 s when relayed (ChannelOptions).
  std::chrono::milliseconds read_timeout() const override;
  const Clock& clock() const override { return options_.clock; }

  // Sends the header and the payload through Send.
  void SendPacket(PacketType type, std::span<const uint8_t> payload) override;
  // Reads the header and the payload through Receive.
  Packet ReceivePacket(TimePoint deadline) override;

  // Sending thread only. Encrypts head followed by body, cut into records
  // of at most 16,384 bytes, and writes them whole. Throws "TLS encrypt
  // failed (S)", "Network write failed/timeout".
  void Send(std::span<const uint8_t> head, std::span<const uint8_t> body = {});

  // Receiving thread only. Fills `out` with the next decrypted bytes,
  // failing once `deadline` passes while more input is needed. Throws
  // "TLS read deadline exceeded", "TLS input limit exceeded",
  // "Connection closed or timed out", "TLS decrypt failed or renegotiation
  // rejected (S)" (also for any renegotiation attempt).
  void Receive(std::span<uint8_t> out, TimePoint deadline);

 private:
  friend std::unique_ptr<SecureChannel> OpenSecureChannel(
      std::unique_ptr<ByteStream>, std::shared_ptr<const lan::Identity>,
      std::string_view, bool, const ChannelOptions&);

  SecureChannel(std::unique_ptr<ByteStream> stream,
                const ChannelOptions& options);
  void Handshake(const lan::Identity* identity, std::string_view pin,
                 bool code_in_use);
  // Writes what OpenSSL produced; "Network write failed/timeout".
  void FlushOutput(std::vector<uint8_t>& buffer);
  void SendRecord(std::span<const uint8_t> record);
  // Moves more network bytes into OpenSSL; `expired` is the message for a
  // passed deadline.
  void ReceiveMore(TimePoint deadline, const char* expired);
  static void OnRecord(int write_p, int version, int content_type,
                       const void* buffer, size_t length, ssl_st* ssl,
                       void* channel);

  const std::unique_ptr<ByteStream> stream_;
  const ChannelOptions options_;
  std::string peer_fingerprint_;
  std::vector<uint8_t> send_buffer_;     // Sending thread only.
  std::vector<uint8_t> staging_;         // Sending thread only.
  std::vector<uint8_t> receive_buffer_;  // Receiving thread only.

  std::mutex mutex_;  // Serialises every use of the objects below.
  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
  bio_st* input_ = nullptr;   // Network bytes for OpenSSL; owned by ssl_.
  bio_st* output_ = nullptr;  // OpenSSL's bytes for the network; ditto.
  bool established_ = false;
  bool renegotiation_seen_ = false;
};

// Runs the TLS handshake over `socket` (moved into the channel) and returns
// the ready channel. With an identity this side is the Host (TLS server),
// without one the Viewer (TLS client), which validates no chain: it checks
// `pin` (a CertificateFingerprint) unless an access code follows and the
// pin is empty. Throws "TLS credentials failed (S)", "TLS handshake failed
// (S)", "TLS handshake timeout", "Peer certificate missing (S)", "Server
// certificate does not match invitation", "Network write failed/timeout",
// "TLS input limit exceeded", "Connection closed or timed out". S is the
// OpenSSL error code in decimal. A failed channel is closed before the
// error leaves.
std::unique_ptr<SecureChannel> OpenSecureChannel(
    std::shared_ptr<lan::Socket> socket,
    std::shared_ptr<const lan::Identity> identity, std::string_view pin,
    bool code_in_use, const ChannelOptions& options = {});
std::unique_ptr<SecureChannel> OpenSecureChannel(
    std::unique_ptr<ByteStream> stream,
    std::shared_ptr<const lan::Identity> identity, std::string_view pin,
    bool code_in_use, const ChannelOptions& options = {});

// Frees the TLS state and releases the socket; no close notification is
// sent, so the peer sees the TCP stream end once the socket closes.
void CloseSecureChannel(std::unique_ptr<SecureChannel> channel);

// The Viewer's view of the Host certificate (see peer_fingerprint()).
const std::string& PeerFingerprint(const SecureChannel& channel);

}  // namespace solvanexus

#endif  // SOLVANEXUS_NET_SECURE_CHANNEL_H_
