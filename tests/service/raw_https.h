#ifndef SOLVANEXUS_TESTS_SERVICE_RAW_HTTPS_H_
#define SOLVANEXUS_TESTS_SERVICE_RAW_HTTPS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/form_encoding.h"

namespace solvanexus::testing {

// One answer as read off the wire.
struct RawAnswer {
  int status = 0;
  std::string body;
  FormFields fields;  // Parsed body (empty when it does not parse).
};

// A client that sends exactly the bytes a test writes, from a chosen
// loopback source address (127.0.0.0/8), over TLS or plain TCP. Blocking,
// every read bounded by `timeout`.
class RawHttps {
 public:
  RawHttps(std::uint16_t port, const std::string& source = "127.0.0.1",
           std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~RawHttps();
  RawHttps(const RawHttps&) = delete;
  RawHttps& operator=(const RawHttps&) = delete;

  bool connected() const { return fd_ >= 0; }

  // TLS with the root `ca_file`; `ciphers` limits the TLS 1.2 suites and
  // `max_version` the protocol (0: any) when set. False on failure.
  bool Handshake(const std::string& ca_file, const char* ciphers = nullptr,
                 int max_version = 0);
  // Over TLS after Handshake, else plain; false once the peer is gone.
  bool Send(std::string_view bytes);
  // One answer with a Content-Length; nothing on close, error or time-out.
  std::optional<RawAnswer> Read();
  // POSTs `body` to the operation with an optional bearer token.
  std::optional<RawAnswer> Post(std::string_view operation,
                                std::string_view body,
                                std::string_view token = "");
  // True when an answer (or a close) is waiting to be read.
  bool Readable();
  // True when the peer closes (or resets) within `within`.
  bool ClosedWithin(std::chrono::milliseconds within);

 private:
  int ReadSome(char* data, int size);
  int fd_ = -1;
  void* context_ = nullptr;  // SSL_CTX
  void* tls_ = nullptr;      // SSL
  std::string pending_;
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SERVICE_RAW_HTTPS_H_
