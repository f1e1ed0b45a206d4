#ifndef SOLVANEXUS_SERVICE_SERVICE_SERVER_H_
#define SOLVANEXUS_SERVICE_SERVICE_SERVER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "service/service_store.h"

namespace httplib {
class SSLServer;
}

namespace solvanexus::service {

struct ServiceOptions {
  // Address and TCP port to listen on; port 0 picks a free one.
  std::string address = "0.0.0.0";
  std::uint16_t port = 443;
  std::filesystem::path database;
  // PEM certificate chain and private key of the HTTPS listener.
  std::filesystem::path certificate;
  std::filesystem::path key;
  // An account token stays valid this long after sign-in.
  std::chrono::seconds token_lifetime{2 * 3600};
  // "public-resolve" / "device-resolve" answer while the last heartbeat is
  // at most this old (installations beat every 10 s, club devices 15 s).
  std::chrono::seconds route_lifetime{30};
  std::chrono::seconds device_lifetime{45};
  // An enrolment code must be approved within this time.
  std::chrono::seconds code_lifetime{600};
  // Failed sign-ins from one address within `failed_login_window` beyond
  // which "login" answers 429 until the window has passed.
  int max_failed_logins = 10;
  std::chrono::seconds failed_login_window{15 * 60};
  // Requests served at once (one thread each).
  std::size_t threads = 64;
  // Receives one line per request or event (no line feed); never a secret.
  // Empty: lines go to standard error with a time stamp.
  std::function<void(std::string_view)> log;
};

// The club service over HTTPS (TLS 1.2 or later): every operation under
// "/accounts/client/<operation>/" as form-encoded POSTs, answers as form
// bodies. Bad requests get 400 with an "error" field; a bad or unknown
// bearer token gets 401; bodies are capped at 16384 bytes.
class ServiceServer {
 public:
  // Opens the database and loads the certificate; throws
  // std::runtime_error on failure ("Cannot load certificate or key").
  explicit ServiceServer(ServiceOptions options);
  ~ServiceServer();  // Stops.
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // Binds and serves on a thread of its own; returns once serving. Throws
  // std::runtime_error "Cannot listen on ADDR:PORT".
  void Start();
  // The bound port (after Start).
  std::uint16_t port() const { return port_; }
  // Stops serving and joins the thread; callable from any thread.
  void Stop();

  ServiceStore& store() { return store_; }

 private:
  class Handler;
  void Bind();
  ServiceOptions options_;
  ServiceStore store_;
  std::unique_ptr<Handler> handler_;
  std::unique_ptr<httplib::SSLServer> http_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_SERVICE_SERVER_H_
