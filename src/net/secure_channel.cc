/*
 * Wraps a byte stream in TLS 1.2 by driving OpenSSL through two memory BIOs: OpenSSL takes network
 * bytes from input_ and leaves bytes for the network in output_, and this class moves them to and
 * from the stream. OpenSecureChannel runs Handshake once, before any Send or Receive. After that
 * the sending thread goes Send, SendRecord, stream, and the receiving thread goes Receive,
 * ReceiveMore, SSL_read. mutex_ guards only the OpenSSL objects; every network read and write runs
 * outside it. OnRecord watches incoming record headers so Receive can reject renegotiation.
 */
#include "net/secure_channel.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <climits>
#include <stdexcept>

#include "base/hex.h"
#include "net/identity.h"

namespace solvanexus {
namespace {

constexpr char kDecryptFailed[] =
    "TLS decrypt failed or renegotiation rejected";
// ECDHE key exchange with AEAD ciphers only.
constexpr char kCipherSuites[] =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-CHACHA20-POLY1305";
// Reported for a renegotiation attempt, which OpenSSL itself only answers
// with a warning.
const unsigned long kRenegotiationStatus =
    ERR_PACK(ERR_LIB_SSL, 0, SSL_R_NO_RENEGOTIATION);

// Appends the status in decimal, e.g. "TLS handshake failed" with status 5 gives "TLS handshake
// failed (5)".
std::runtime_error WithStatus(const char* message, unsigned long status) {
  return std::runtime_error(std::string(message) + " (" +
                            std::to_string(status) + ")");
}

// The OpenSSL error code behind a failed call: the first queued error, or
// the SSL_get_error() value when OpenSSL queued none.
unsigned long TakeStatus(int ssl_error) {
  // Clearing the rest of the queue keeps old errors from being reported for the next call; with
  // nothing queued, the SSL_get_error value passed in is returned instead.
  const unsigned long queued = ERR_get_error();
  ERR_clear_error();
  return queued ? queued : static_cast<unsigned long>(ssl_error);
}

// Compares every character, so the time taken tells nothing about where a
// wrong pin differs.
bool PinMatches(std::string_view pin, const std::string& fingerprint) {
  // A pin that is not exactly 64 lower-case hex digits, the empty pin included, never matches;
  // both length checks keep the loop's 64 reads in range.
  if (!IsLowerHex(pin, 64) || fingerprint.size() != 64) return false;
  unsigned difference = 0;
  // One differing character leaves difference non-zero, e.g. 'a' ^ 'b' is 3.
  for (size_t i = 0; i < 64; ++i) difference |= pin[i] ^ fingerprint[i];
  return difference == 0;
}

// Takes everything queued in the BIO; buffer is resized to exactly that amount, so an empty BIO
// leaves it empty.
void DrainInto(BIO* bio, std::vector<uint8_t>& buffer) {
  const size_t size = BIO_ctrl_pending(bio);
  buffer.resize(size);
  if (size > 0) BIO_read(bio, buffer.data(), static_cast<int>(size));
}

}  // namespace

// receive_buffer_ holds one record's worth of plaintext, which bounds each stream Read in
// ReceiveMore.
SecureChannel::SecureChannel(std::unique_ptr<ByteStream> stream,
                             const ChannelOptions& options)
    : stream_(std::move(stream)),
      options_(options),
      receive_buffer_(kMaxRecordPlaintext) {}

// SSL_free also frees the two BIOs handed over by SSL_set_bio, and comes before the context it was
// made from; both accept the null pointers left by an early failure.
SecureChannel::~SecureChannel() {
  SSL_free(ssl_);
  SSL_CTX_free(context_);
}

std::chrono::milliseconds SecureChannel::read_timeout() const {
  return stream_->relayed() ? options_.relayed_read_timeout
                            : options_.read_timeout;
}

// Runs inside SSL_do_handshake or SSL_read, so after the handshake it runs while Receive holds
// mutex_.
void SecureChannel::OnRecord(int write_p, int, int content_type,
                             const void* buffer, size_t length, SSL*,
                             void* channel) {
  // Record headers of TLS 1.2 carry the content type in the clear; a
  // handshake record after the handshake is a renegotiation attempt.
  auto* self = static_cast<SecureChannel*>(channel);
  // write_p is 0 for incoming data, and for SSL3_RT_HEADER the buffer is the record header, whose
  // first byte is the content type. established_ keeps the normal handshake's own records from
  // counting.
  if (!write_p && content_type == SSL3_RT_HEADER && length >= 1 &&
      static_cast<const uint8_t*>(buffer)[0] == SSL3_RT_HANDSHAKE &&
      self->established_) {
    // The callback returns nothing, so it only sets the flag; Receive checks it and throws.
    self->renegotiation_seen_ = true;
  }
}

void SecureChannel::Handshake(const lan::Identity* identity,
                              std::string_view pin, bool code_in_use) {
  const bool server = identity != nullptr;
  // One deadline covers every round trip of the handshake: 10 s on a LAN, 30 s relayed with the
  // default options.
  const TimePoint deadline =
      options_.clock.Now() + (stream_->relayed()
                                  ? options_.relayed_handshake_timeout
                                  : options_.handshake_timeout);
  ERR_clear_error();
  context_ = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  // Minimum and maximum both at TLS 1.2 fix the version. Any failed step, including loading the
  // Host's certificate or key, throws with the first queued error.
  if (!context_ || !SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) ||
      !SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION) ||
      !SSL_CTX_set_cipher_list(context_, kCipherSuites) ||
      !SSL_CTX_set1_groups_list(context_, "X25519:P-256") ||
      (server &&
       (SSL_CTX_use_certificate(context_, identity->certificate()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, identity->key()) != 1))) {
    throw WithStatus("TLS credentials failed", TakeStatus(0));
  }
  // OpenSSL decrypts in place; the cleanse option wipes each record's
  // plaintext from its read buffer once it has been handed over.
  SSL_CTX_set_options(context_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_TICKET |
                                    SSL_OP_NO_RENEGOTIATION |
                                    SSL_OP_CIPHER_SERVER_PREFERENCE |
                                    SSL_OP_CLEANSE_PLAINTEXT);
  // With no tickets and no session cache, every connection runs a full handshake.
  SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
  // The Viewer checks the pin itself, or SRP binds the certificate.
  SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  ssl_ = SSL_new(context_);
  BIO* input = BIO_new(BIO_s_mem());
  BIO* output = BIO_new(BIO_s_mem());
  // If SSL_new worked but a BIO did not, ssl_ is left for the destructor and the unowned BIOs are
  // freed here; BIO_free ignores null.
  if (!ssl_ || !input || !output) {
    BIO_free(input);
    BIO_free(output);
    throw WithStatus("TLS credentials failed", TakeStatus(0));
  }
  input_ = input;
  output_ = output;
  // From here ssl_ owns both BIOs.
  SSL_set_bio(ssl_, input_, output_);
  SSL_set_msg_callback(ssl_, &SecureChannel::OnRecord);
  SSL_set_msg_callback_arg(ssl_, this);
  if (server) {
    SSL_set_accept_state(ssl_);
  } else {
    SSL_set_connect_state(ssl_);
  }

  std::vector<uint8_t> output_bytes;
  // Each pass runs OpenSSL until it needs input, sends what it produced, then feeds more stream
  // bytes in; only WANT_READ keeps the loop going.
  for (;;) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    const int error =
        result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ) {
      const unsigned long status = TakeStatus(error);
      // Best effort: a write error here is dropped so the caller sees the handshake's own status.
      try {
        FlushOutput(output_bytes);  // Lets the peer see the alert.
      } catch (const std::runtime_error&) {
      }
      throw WithStatus("TLS handshake failed", status);
    }
    // Flushing before the break sends the last flight, such as the client's Finished, which would
    // otherwise stay in output_.
    FlushOutput(output_bytes);
    if (result == 1) break;
    ReceiveMore(deadline, "TLS handshake timeout");
  }

  if (!server) {
    // Only the client records a fingerprint; on the Host peer_fingerprint_ stays empty.
    X509* certificate = SSL_get0_peer_certificate(ssl_);
    // The first i2d_X509 call only measures the DER length; the second writes through a copy of
    // the pointer because it advances the pointer it is given.
    const int size = certificate ? i2d_X509(certificate, nullptr) : -1;
    if (size <= 0) throw WithStatus("Peer certificate missing", TakeStatus(0));
    std::vector<uint8_t> der(size);
    uint8_t* out = der.data();
    i2d_X509(certificate, &out);
    peer_fingerprint_ = lan::CertificateFingerprint(der);
    // The pin is skipped only when it is empty and an access code follows, leaving SRP to bind the
    // fingerprint; an empty pin without a code fails PinMatches.
    if (!(code_in_use && pin.empty()) && !PinMatches(pin, peer_fingerprint_)) {
      throw std::runtime_error("Server certificate does not match invitation");
    }
  }
  // From here OnRecord treats any incoming handshake record as renegotiation.
  established_ = true;
}

void SecureChannel::FlushOutput(std::vector<uint8_t>& buffer) {
  {
    // The lock covers only the BIO read; the network write runs unlocked.
    std::lock_guard lock(mutex_);
    DrainInto(output_, buffer);
  }
  if (!stream_->WriteAll(buffer)) {
    throw std::runtime_error("Network write failed/timeout");
  }
}

void SecureChannel::ReceiveMore(TimePoint deadline, const char* expired) {
  // Checked before waiting, so a passed deadline fails even if bytes are ready.
  if (options_.clock.Now() >= deadline) {
    throw std::runtime_error(expired);
  }
  {
    std::lock_guard lock(mutex_);
    // More than 262,143 pending undecrypted bytes stops the channel before another read adds up to
    // 16,384 more.
    if (BIO_ctrl_pending(input_) > kMaxPendingInput) {
      throw std::runtime_error("TLS input limit exceeded");
    }
  }
  const std::optional<size_t> got = stream_->Read(receive_buffer_, deadline);
  // A missing result gets the caller's deadline message; zero bytes counts as a closed connection.
  if (!got) throw std::runtime_error(expired);
  std::lock_guard lock(mutex_);
  if (*got == 0 ||
      BIO_write(input_, receive_buffer_.data(), static_cast<int>(*got)) !=
          static_cast<int>(*got)) {
    throw std::runtime_error("Connection closed or timed out");
  }
}

// Example: a 5-byte head and a 40,000-byte body become records of 16,384 (head plus 16,379 body
// bytes), 16,384 and 7,237. A head of 16,384 bytes or more goes out in whole records first, and
// its remainder is joined to body.
void SecureChannel::Send(std::span<const uint8_t> head,
                         std::span<const uint8_t> body) {
  while (!head.empty() || !body.empty()) {
    if (head.empty() || head.size() >= kMaxRecordPlaintext) {
      std::span<const uint8_t>& from = head.empty() ? body : head;
      const size_t size = std::min(from.size(), kMaxRecordPlaintext);
      SendRecord(from.first(size));
      from = from.subspan(size);
    } else {
      // The one record that joins the end of head to the start of body.
      const size_t take =
          std::min(body.size(), kMaxRecordPlaintext - head.size());
      // One SSL_write needs contiguous bytes, hence the copy into staging_.
      staging_.reserve(head.size() + take);
      staging_.assign(head.begin(), head.end());
      staging_.insert(staging_.end(), body.begin(), body.begin() + take);
      // The record may carry a secret (a login password): no copy stays
      // behind once it is sent or the send fails.
      struct Cleanse {
        std::vector<uint8_t>& bytes;
        // Runs whether SendRecord returns or throws; staging_ keeps its size and is overwritten by
        // the next assign.
        ~Cleanse() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
      } cleanse{staging_};
      SendRecord(staging_);
      head = {};
      body = body.subspan(take);
    }
  }
}

void SecureChannel::SendRecord(std::span<const uint8_t> record) {
  {
    // SSL_write and the drain share one hold of the lock; the drained bytes stay in send_buffer_
    // for the unlocked network write.
    std::lock_guard lock(mutex_);
    ERR_clear_error();
    const int result =
        SSL_write(ssl_, record.data(), static_cast<int>(record.size()));
    if (result <= 0) {
      throw WithStatus("TLS encrypt failed",
                       TakeStatus(SSL_get_error(ssl_, result)));
    }
    DrainInto(output_, send_buffer_);
  }
  if (!stream_->WriteAll(send_buffer_)) {
    throw std::runtime_error("Network write failed/timeout");
  }
}

// One deadline covers all of out. Each SSL_read gives what fits, so an out of 3 bytes over a
// 10-byte record leaves 7 inside OpenSSL for the next call.
void SecureChannel::Receive(std::span<uint8_t> out, TimePoint deadline) {
  while (!out.empty()) {
    int result;
    int error = SSL_ERROR_NONE;
    unsigned long status = 0;
    bool renegotiation;
    {
      std::lock_guard lock(mutex_);
      ERR_clear_error();
      result =
          SSL_read(ssl_, out.data(),
                   static_cast<int>(std::min<size_t>(out.size(), INT_MAX)));
      if (result <= 0) {
        error = SSL_get_error(ssl_, result);
        // WANT_READ is the normal wait for input, so only other errors take the queued status.
        if (error != SSL_ERROR_WANT_READ) status = TakeStatus(error);
      }
      renegotiation = renegotiation_seen_;
    }
    // Checked before the result, so a renegotiation fails the channel even when the same call
    // returned data.
    if (renegotiation) throw WithStatus(kDecryptFailed, kRenegotiationStatus);
    if (result > 0) {
      out = out.subspan(static_cast<size_t>(result));
    } else if (error == SSL_ERROR_WANT_READ) {
      ReceiveMore(deadline, "TLS read deadline exceeded");
    } else {
      throw WithStatus(kDecryptFailed, status);
    }
  }
}

void SecureChannel::SendPacket(PacketType type,
                               std::span<const uint8_t> payload) {
  Send(PacketHeader(type, payload.size()), payload);
}

Packet SecureChannel::ReceivePacket(TimePoint deadline) {
  std::array<uint8_t, kPacketHeaderSize> header;
  Receive(header, deadline);
  // header[0] is the packet type; InboundPayloadSize gives the payload length, and the vector is
  // sized to it before the second Receive fills it under the same deadline.
  Packet packet{static_cast<PacketType>(header[0]),
                std::vector<uint8_t>(InboundPayloadSize(header))};
  Receive(packet.payload, deadline);
  return packet;
}

std::unique_ptr<SecureChannel> OpenSecureChannel(
    std::shared_ptr<lan::Socket> socket,
    std::shared_ptr<const lan::Identity> identity, std::string_view pin,
    bool code_in_use, const ChannelOptions& options) {
  return OpenSecureChannel(std::make_unique<SocketStream>(std::move(socket)),
                           std::move(identity), pin, code_in_use, options);
}

std::unique_ptr<SecureChannel> OpenSecureChannel(
    std::unique_ptr<ByteStream> stream,
    std::shared_ptr<const lan::Identity> identity, std::string_view pin,
    bool code_in_use, const ChannelOptions& options) {
  // Built with new because the constructor is private to this friend; if Handshake throws, channel
  // frees the TLS state as the error leaves.
  std::unique_ptr<SecureChannel> channel(
      new SecureChannel(std::move(stream), options));
  channel->Handshake(identity.get(), pin, code_in_use);
  return channel;
}

void CloseSecureChannel(std::unique_ptr<SecureChannel> channel) {
  // No SSL_shutdown is called, so no close_notify is sent.
  channel.reset();
}

// Empty on the Host.
const std::string& PeerFingerprint(const SecureChannel& channel) {
  return channel.peer_fingerprint();
}

}  // namespace solvanexus
