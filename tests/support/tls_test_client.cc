/*
 * Drives an OpenSSL client entirely through two memory BIOs, so a test decides when the server's
 * bytes arrive and where the client's bytes go. Server bytes are written into the input BIO before
 * each handshake or read step. Whatever the client produces builds up in the output BIO until
 * TakeOutput drains it. HandshakeOverSocket ties this to a real socket by alternating handshake
 * steps, sends and receives.
 */
#include "support/tls_test_client.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>

#include "platform/tcp_socket.h"

namespace solvanexus::testing {

TlsTestClient::TlsTestClient() : TlsTestClient(Config{}) {}

TlsTestClient::TlsTestClient(const Config& config) {
  context_ = SSL_CTX_new(TLS_client_method());
  if (!context_) throw std::runtime_error("SSL_CTX_new failed");
  // Security level 0 lets the client offer what the server must refuse.
  SSL_CTX_set_security_level(context_, 0);
  // A minimum of 0 removes the lower bound, so old protocol versions up to config.max_version can
  // still be offered.
  SSL_CTX_set_min_proto_version(context_, 0);
  SSL_CTX_set_max_proto_version(context_, config.max_version);
  if (!SSL_CTX_set_cipher_list(context_, config.ciphers.c_str())) {
    throw std::runtime_error("cipher list refused");
  }
  SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  ssl_ = SSL_new(context_);
  input_ = BIO_new(BIO_s_mem());
  output_ = BIO_new(BIO_s_mem());
  // SSL_set_bio gives both BIOs to ssl_, so SSL_free in the destructor releases them and they are
  // not freed separately.
  SSL_set_bio(ssl_, input_, output_);
  SSL_set_connect_state(ssl_);
}

TlsTestClient::~TlsTestClient() {
  SSL_free(ssl_);
  SSL_CTX_free(context_);
}

bool TlsTestClient::Handshake(std::span<const uint8_t> input) {
  if (!input.empty()) BIO_write(input_, input.data(), int(input.size()));
  const int result = SSL_do_handshake(ssl_);
  if (result == 1) return true;
  // WANT_READ means the client is waiting for more server bytes. Any other error is a failure, and
  // the OpenSSL error queue is cleared before throwing.
  if (SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ) return false;
  ERR_clear_error();
  throw std::runtime_error("test client handshake failed");
}

void TlsTestClient::WriteRecord(std::span<const uint8_t> plain) {
  if (SSL_write(ssl_, plain.data(), int(plain.size())) != int(plain.size())) {
    throw std::runtime_error("test client write failed");
  }
}

void TlsTestClient::RequestRenegotiation() {
  if (SSL_renegotiate(ssl_) != 1) {
    throw std::runtime_error("renegotiation refused");
  }
  SSL_do_handshake(ssl_);
  ERR_clear_error();
}

std::vector<uint8_t> TlsTestClient::Decrypt(std::span<const uint8_t> input) {
  if (!input.empty()) BIO_write(input_, input.data(), int(input.size()));
  std::vector<uint8_t> plain;
  uint8_t buffer[16'384];
  int got;
  // The loop stops at the first non-positive result, which also covers a partial record that is
  // still waiting for more input.
  while ((got = SSL_read(ssl_, buffer, sizeof buffer)) > 0) {
    plain.insert(plain.end(), buffer, buffer + got);
  }
  ERR_clear_error();
  return plain;
}

std::vector<uint8_t> TlsTestClient::TakeOutput() {
  std::vector<uint8_t> bytes(BIO_ctrl_pending(output_));
  if (!bytes.empty()) BIO_read(output_, bytes.data(), int(bytes.size()));
  return bytes;
}

bool SendAll(const lan::Socket& socket, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::ptrdiff_t sent =
        SendSome(socket.handle(), bytes.data(), bytes.size());
    if (sent <= 0) return false;
    bytes = bytes.subspan(size_t(sent));
  }
  return true;
}

bool HandshakeOverSocket(TlsTestClient& client, const lan::Socket& socket) {
  std::vector<uint8_t> input;
  try {
    for (;;) {
      const bool done = client.Handshake(input);
      if (!SendAll(socket, client.TakeOutput())) return false;
      if (done) return true;
      input.resize(16'384);
      const std::ptrdiff_t got =
          ReceiveSome(socket.handle(), input.data(), input.size());
      if (got <= 0) return false;
      input.resize(size_t(got));
    }
  } catch (const std::runtime_error&) {
    // A failed handshake may have left an alert in the output; it is still sent, ignoring the
    // result, before failure is reported.
    SendAll(socket, client.TakeOutput());
    return false;
  }
}

}  // namespace solvanexus::testing
