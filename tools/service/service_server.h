#ifndef SOLVANEXUS_SERVICE_SERVICE_SERVER_H_
#define SOLVANEXUS_SERVICE_SERVICE_SERVER_H_

#include <cstdint>
#include <memory>

#include "service/service_options.h"
#include "service/service_store.h"

namespace solvanexus::service {

// The club service over HTTPS: every operation (see ServiceOperations) as a
// form-encoded POST to "/accounts/client/<operation>/", answers as form
// bodies; any other method or path gets 404 "not_found".
//
// Event-driven: `io_threads` run TLS and HTTP for every connection, the
// operations run on small pools (`hash_threads` for "login",
// `worker_threads` for the rest), so idle and slow connections cost a
// little memory each and never hold a thread.
//
// Limits: TLS 1.2 or 1.3 with ECDHE key exchange and AEAD ciphers only; the
// header block is capped at kMaxHeaderBytes (else 400 "headers_too_large")
// and the body at 16384 bytes whatever its framing (else 400
// "body_too_large"); other unreadable requests get 400 "bad_request"; all
// three close the connection. The deadlines and per-address limits of
// ServiceOptions hold; an address past its request budget gets 429
// "too_many_requests". One log line per answered request: peer address,
// method, target, status and body size, every field escaped.
class ServiceServer {
 public:
  static constexpr std::size_t kMaxHeaderBytes = 8192;

  // Opens the database and loads the certificate; throws
  // std::runtime_error on failure ("Cannot load certificate or key").
  explicit ServiceServer(ServiceOptions options);
  ~ServiceServer();  // Stops.
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // Binds and serves on threads of its own; returns once serving. Throws
  // std::runtime_error "Cannot listen on ADDR:PORT".
  void Start();
  // The bound port (after Start).
  std::uint16_t port() const;
  // Stops serving and joins the threads; callable from any thread but the
  // server's.
  void Stop();

  ServiceStore& store();
  // TCP connections accepted so far (refused ones not counted), and the
  // TLS handshakes among them that resumed an earlier session.
  std::uint64_t accepted_connections() const;
  std::uint64_t resumed_sessions() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_SERVICE_SERVER_H_
