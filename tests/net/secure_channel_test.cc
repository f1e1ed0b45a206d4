/*
 * Tests the TLS channel layer: fresh self-signed identities, full-duplex transfer, records
 * reassembled from tiny reads, fingerprint pinning, handshake deadlines and refusals,
 * renegotiation and tampering errors, and read and stop failures. Most tests build a host and a
 * viewer end over a loopback socket pair, either directly or through OpenChannelPair. The host
 * side of a handshake runs in std::async because opening blocks until both ends take part, so the
 * host future is started before the viewer opens and joined after. Failures surface as exceptions
 * whose exact messages the tests match, so changing a message in the channel code means changing
 * the expectations here.
 */
#include "net/secure_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <future>
#include <random>
#include <thread>

#include "net/identity.h"
#include "support/bytes.h"
#include "support/channel_pair.h"
#include "support/errors.h"
#include "support/full_match.h"
#include "support/tls_test_client.h"

namespace solvanexus {
namespace {

using testing::FullyMatches;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using namespace std::chrono_literals;
using lan::ConnectLoopback;
using lan::LoopbackPair;
using testing::ChannelPair;
using testing::OpenChannelPair;
using testing::RandomBytes;
using testing::SharedTestIdentity;
using testing::Throws;
using testing::TlsTestClient;

// Turns a relative delay into the absolute steady-clock deadline that Receive and Read take; a
// steady clock is not moved by wall-clock changes.
SecureChannel::TimePoint In(std::chrono::milliseconds delay) {
  return std::chrono::steady_clock::now() + delay;
}

// Sends `bytes` in pieces of random size up to 40,000 bytes.
void SendInPieces(SecureChannel& channel, std::span<const uint8_t> bytes,
                  uint32_t seed) {
  // A fixed seed per call makes the piece sizes repeatable, so a failure replays with the same
  // split.
  std::mt19937 random(seed);
  while (!bytes.empty()) {
    // Sizes run from 1 to 40,000 inclusive, and min keeps the last piece within what is left: with
    // 7 bytes left and a draw of 12,345, 7 bytes are sent.
    const size_t size = std::min<size_t>(bytes.size(), random() % 40'000 + 1);
    channel.Send(bytes.first(size));
    bytes = bytes.subspan(size);
  }
}

std::vector<uint8_t> ReceiveBytes(SecureChannel& channel, size_t size) {
  std::vector<uint8_t> bytes(size);
  // Receive fills the whole buffer or throws; the 10-second deadline turns a hang into a failure
  // instead of a stuck test.
  channel.Receive(bytes, In(10s));
  return bytes;
}

// Two fresh identities must differ in fingerprint, and the first is decoded from DER to check it
// is self-signed (same subject and issuer, verifying under its own key), signed with SHA-256 and
// RSA over a 2048-bit key, free of extensions, and valid for about a year.
TEST(IdentityTest, FreshSelfSignedRsaCertificate) {
  const auto first = lan::CreateIdentity();
  const auto second = lan::CreateIdentity();
  const std::string fingerprint = lan::CertificateFingerprint(*first);
  // The fingerprint is exactly 64 lowercase hex digits, that is 32 bytes; FullyMatches anchors the
  // pattern to the whole string.
  EXPECT_THAT(fingerprint, FullyMatches("[0-9a-f]{64}"));
  EXPECT_NE(fingerprint, lan::CertificateFingerprint(*second));

  const uint8_t* der = first->certificate_der().data();
  // d2i_X509 advances the pointer it is given, which is why it gets a local copy of the data
  // pointer.
  X509* certificate = d2i_X509(nullptr, &der, first->certificate_der().size());
  ASSERT_NE(certificate, nullptr);
  char name[128];
  X509_NAME_oneline(X509_get_subject_name(certificate), name, sizeof name);
  EXPECT_STREQ(name, "/CN=Solvanexus Native LAN");
  X509_NAME_oneline(X509_get_issuer_name(certificate), name, sizeof name);
  EXPECT_STREQ(name, "/CN=Solvanexus Native LAN");
  EXPECT_EQ(X509_get_signature_nid(certificate), NID_sha256WithRSAEncryption);
  EXPECT_EQ(X509_get_ext_count(certificate), 0);
  EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(certificate)), 2048);
  int days = 0, seconds = 0;
  // ASN1_TIME_diff splits the span into whole days plus leftover seconds and returns 1 on success.
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate),
                           X509_get0_notAfter(certificate)),
            1);
  // Both 365 and 366 days are accepted, since a year from the issue date may span a leap day.
  EXPECT_TRUE(days == 365 || days == 366) << days;
  EXPECT_EQ(X509_verify(certificate, X509_get0_pubkey(certificate)), 1);
  X509_free(certificate);
}

TEST(SecureChannelTest, FullDuplexTransfer) {
  ChannelPair pair = OpenChannelPair();
  // The viewer opens with no identity, so only the viewer sees a peer certificate; the host's
  // PeerFingerprint is empty.
  EXPECT_EQ(PeerFingerprint(*pair.viewer),
            lan::CertificateFingerprint(*pair.identity));
  EXPECT_EQ(PeerFingerprint(*pair.host), "");

  // Both sides send and receive at the same time, so neither direction may
  // wait for the other.
  const auto to_viewer = RandomBytes(3'000'000, 1);
  const auto to_host = RandomBytes(2'500'000, 2);
  // Two senders and the host reader run on their own threads while the main thread reads as the
  // viewer, so all four directions of traffic overlap.
  auto host_sends = std::async(std::launch::async,
                               [&] { SendInPieces(*pair.host, to_viewer, 3); });
  auto viewer_sends = std::async(
      std::launch::async, [&] { SendInPieces(*pair.viewer, to_host, 4); });
  auto host_receives = std::async(std::launch::async, [&] {
    return ReceiveBytes(*pair.host, to_host.size());
  });
  EXPECT_EQ(ReceiveBytes(*pair.viewer, to_viewer.size()), to_viewer);
  EXPECT_EQ(host_receives.get(), to_host);
  // get() rethrows any exception a sender hit, so a failed Send is reported even after the
  // received data compared equal.
  host_sends.get();
  viewer_sends.get();
}

// Hands out at most three bytes per read, so that every TLS record arrives
// cut into pieces.
class TrickleStream final : public ByteStream {
 public:
  explicit TrickleStream(std::shared_ptr<lan::Socket> socket)
      : inner_(std::move(socket)) {}
  std::optional<size_t> Read(std::span<uint8_t> buffer,
                             TimePoint deadline) override {
    // buffer.first caps every read at 3 bytes; a TLS record header alone is 5 bytes, so each
    // record and each handshake message spans several reads.
    return inner_.Read(buffer.first(std::min<size_t>(buffer.size(), 3)),
                       deadline);
  }
  bool WriteAll(std::span<const uint8_t> bytes) override {
    return inner_.WriteAll(bytes);
  }
  // Reporting false keeps the channel on its direct-connection timeouts.
  bool relayed() const override { return false; }

 private:
  SocketStream inner_;
};

// Both ends read through TrickleStream, so the handshake and the 50,000-byte message all arrive in
// pieces of at most three bytes and must be joined back together.
TEST(SecureChannelTest, RecordsSplitAcrossReadsAreReassembled) {
  LoopbackPair sockets = ConnectLoopback();
  auto host = std::async(std::launch::async, [&] {
    return OpenSecureChannel(std::make_unique<TrickleStream>(sockets.host),
                             SharedTestIdentity(), "", true);
  });
  auto viewer = OpenSecureChannel(
      std::make_unique<TrickleStream>(sockets.viewer), nullptr, "", true);
  auto host_channel = host.get();
  const auto bytes = RandomBytes(50'000, 5);
  viewer->Send(bytes);
  EXPECT_EQ(ReceiveBytes(*host_channel, bytes.size()), bytes);
}

// The viewer pins the host by fingerprint. The table shows the rule: the exact lowercase
// fingerprint is accepted; an empty pin is accepted only when an access code is in use; any other
// pin (uppercase, one digit short, one digit extra, another identity's) is refused with or without
// a code.
TEST(SecureChannelTest, PinChecks) {
  const auto identity = SharedTestIdentity();
  const std::string right = lan::CertificateFingerprint(*identity);
  std::string upper = right;
  for (char& c : upper) c = char(toupper(c));
  const std::string other = lan::CertificateFingerprint(*lan::CreateIdentity());
  const struct {
    std::string pin;
    bool code_in_use;
    bool accepted;
  } cases[] = {
      {right, false, true},
      {right, true, true},
      {"", true, true},
      {"", false, false},
      {upper, false, false},
      {right.substr(0, 63), false, false},
      {right + "0", false, false},
      {other, false, false},
      {other, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin + (c.code_in_use ? " with code" : ""));
    LoopbackPair sockets = ConnectLoopback();
    auto host = std::async(std::launch::async, [&] {
      // The host fails when the viewer aborts the handshake; the error is swallowed so that
      // host.get() does not throw, since each case checks only the viewer's outcome.
      try {
        return OpenSecureChannel(sockets.host, identity, "", c.code_in_use);
      } catch (const std::runtime_error&) {
        return std::unique_ptr<SecureChannel>();
      }
    });
    if (c.accepted) {
      auto viewer =
          OpenSecureChannel(sockets.viewer, nullptr, c.pin, c.code_in_use);
      EXPECT_EQ(PeerFingerprint(*viewer), right);
    } else {
      EXPECT_THAT(
          [&] {
            OpenSecureChannel(sockets.viewer, nullptr, c.pin, c.code_in_use);
          },
          Throws("Server certificate does not match invitation"));
    }
    // Joining before the next case ends the host task while the sockets and c it refers to are
    // still alive.
    host.get();
  }
}

// Only the host opens and nothing is ever sent from the viewer end, so the handshake must give up
// by the deadline that the socket's relayed flag selects: no sooner than 150 ms direct or 300 ms
// relayed.
TEST(SecureChannelTest, SilentPeerHitsHandshakeDeadline) {
  ChannelOptions options;
  options.handshake_timeout = 150ms;
  options.relayed_handshake_timeout = 300ms;
  for (bool relayed : {false, true}) {
    LoopbackPair sockets = ConnectLoopback();
    sockets.host->set_relayed(relayed);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(
        [&] {
          OpenSecureChannel(sockets.host, SharedTestIdentity(), "", true,
                            options);
        },
        Throws("TLS handshake timeout"));
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              relayed ? options.relayed_handshake_timeout
                      : options.handshake_timeout);
  }
}

// Each client breaks the rules in one way: protocol version 0x0302 (TLS 1.1), an RSA key-exchange
// suite, a CBC suite, or plain HTTP text. The host must refuse every one with a message that
// carries a numeric error code.
TEST(SecureChannelTest, HostRefusesBadHandshakes) {
  const struct {
    const char* name;
    TlsTestClient::Config client;  // Empty ciphers: send plain garbage.
  } cases[] = {
      {"TLS 1.1", {0x0302, "ECDHE-RSA-AES128-SHA"}},
      {"RSA key exchange", {0x0303, "AES128-GCM-SHA256"}},
      {"CBC suite", {0x0303, "ECDHE-RSA-AES128-SHA"}},
      {"not TLS", {0x0303, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPair sockets = ConnectLoopback();
    auto client = std::async(std::launch::async, [&] {
      // An empty cipher list marks the garbage case, which writes an HTTP request in place of a
      // ClientHello.
      if (c.client.ciphers.empty()) {
        const std::string garbage = "GET / HTTP/1.0\r\n\r\n";
        return testing::SendAll(
            *sockets.viewer,
            {reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()});
      }
      TlsTestClient tls(c.client);
      return testing::HandshakeOverSocket(tls, *sockets.viewer);
    });
    EXPECT_THAT(
        [&] {
          OpenSecureChannel(sockets.host, SharedTestIdentity(), "", true);
        },
        ThrowsMessage<std::runtime_error>(
            FullyMatches("TLS handshake failed \\([0-9]+\\)")));
    // Shutting the host socket down wakes the test client if it is still waiting for a reply, so
    // client.get() cannot hang.
    sockets.host->Shutdown();
    if (!c.client.ciphers.empty()) {
      // The garbage case returns only SendAll's result, which says nothing about refusal, so only
      // handshaking clients are checked to have failed.
      EXPECT_FALSE(client.get());
    }
  }
}

// The client sends a three-byte record and then asks to renegotiate; the data sent before the
// request is still delivered, and the next read ends the channel.
TEST(SecureChannelTest, RenegotiationEndsTheChannel) {
  testing::HostWithTestClient pair = testing::OpenHostWithTestClient();
  pair.client->WriteRecord(std::vector<uint8_t>{1, 2, 3});
  pair.client->RequestRenegotiation();
  pair.Flush();
  EXPECT_EQ(ReceiveBytes(*pair.host, 3), (std::vector<uint8_t>{1, 2, 3}));
  // ERR_PACK builds the same packed code that OpenSSL reports for a refused renegotiation, so the
  // message must carry this exact number, not just any number.
  const std::string expected =
      "TLS decrypt failed or renegotiation rejected (" +
      std::to_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_NO_RENEGOTIATION)) + ")";
  EXPECT_THAT([&] { ReceiveBytes(*pair.host, 3); }, Throws(expected));
}

TEST(SecureChannelTest, TamperedRecordFailsToDecrypt) {
  testing::HostWithTestClient pair = testing::OpenHostWithTestClient();
  pair.client->WriteRecord(std::vector<uint8_t>(100, 7));
  auto record = pair.client->TakeOutput();
  // Flipping one bit of the record's last byte must make decryption fail, so that altered data is
  // never handed to the reader.
  record.back() ^= 1;
  ASSERT_TRUE(testing::SendAll(*pair.sockets.viewer, record));
  EXPECT_THAT(
      [&] { ReceiveBytes(*pair.host, 100); },
      ThrowsMessage<std::runtime_error>(FullyMatches(
          "TLS decrypt failed or renegotiation rejected \\([0-9]+\\)")));
}

// With nothing sent, a receive ends at its deadline and not before: at least 200 ms pass.
TEST(SecureChannelTest, ReadFailures) {
  ChannelPair pair = OpenChannelPair();
  std::vector<uint8_t> byte(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT([&] { pair.host->Receive(byte, In(200ms)); },
              Throws("TLS read deadline exceeded"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  // A stop shuts the socket down; the blocked reader wakes at once.
  auto reader = std::async(std::launch::async,
                           [&] { pair.viewer->Receive(byte, In(30s)); });
  // The sleep lets the reader block first; Shutdown from this thread must wake it at once rather
  // than after the 30-second deadline.
  std::this_thread::sleep_for(50ms);
  pair.viewer_socket->Shutdown();
  EXPECT_THAT([&] { reader.get(); }, Throws("Connection closed or timed out"));
  // Once its socket is shut down, a send on the same channel fails too.
  EXPECT_THAT([&] { pair.viewer->Send(byte); },
              Throws("Network write failed/timeout"));
}

// read_timeout() follows the socket's current relayed flag, so setting the flag after the channel
// is open changes the answer from 1 s to 2 s.
TEST(SecureChannelTest, ReadTimeoutFollowsRelayedFlag) {
  ChannelOptions options;
  options.read_timeout = 1s;
  options.relayed_read_timeout = 2s;
  ChannelPair pair = OpenChannelPair(options);
  EXPECT_EQ(pair.host->read_timeout(), 1s);
  pair.host_socket->set_relayed(true);
  EXPECT_EQ(pair.host->read_timeout(), 2s);
}

}  // namespace
}  // namespace solvanexus
