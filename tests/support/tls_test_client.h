#ifndef SOLVANEXUS_TESTS_SUPPORT_TLS_TEST_CLIENT_H_
#define SOLVANEXUS_TESTS_SUPPORT_TLS_TEST_CLIENT_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/lan.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

namespace solvanexus::testing {

// A bare OpenSSL TLS client that tests and fuzz targets drive by hand to
// play a peer that misbehaves in ways SecureChannel never does: records cut
// anywhere, renegotiation requests, old protocols, weak cipher suites. It
// works on memory buffers: Handshake and Feed take the server's bytes,
// TakeOutput returns what the client would send.
class TlsTestClient {
 public:
  struct Config {
    int max_version = 0x0303;  // TLS 1.2.
    std::string ciphers = "ECDHE-RSA-AES128-GCM-SHA256";
  };

  TlsTestClient();
  explicit TlsTestClient(const Config& config);
  ~TlsTestClient();
  TlsTestClient(const TlsTestClient&) = delete;
  TlsTestClient& operator=(const TlsTestClient&) = delete;

  // Advances the handshake with `input` from the server. Returns true once
  // it is complete; throws std::runtime_error when it failed.
  bool Handshake(std::span<const uint8_t> input);

  // Encrypts `plain` (at most 16,384 bytes) as exactly one record.
  void WriteRecord(std::span<const uint8_t> plain);

  // Starts a renegotiation: the output then holds a new ClientHello.
  void RequestRenegotiation();

  // Bytes from the server after the handshake; returns the plaintext.
  std::vector<uint8_t> Decrypt(std::span<const uint8_t> input);

  // Takes the bytes the client has produced so far.
  std::vector<uint8_t> TakeOutput();

 private:
  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
  bio_st* input_ = nullptr;
  bio_st* output_ = nullptr;
};

// Runs the client's handshake over a connected socket; false on failure.
bool HandshakeOverSocket(TlsTestClient& client, const lan::Socket& socket);

// Sends all bytes over a socket; false on failure.
bool SendAll(const lan::Socket& socket, std::span<const uint8_t> bytes);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_TLS_TEST_CLIENT_H_
