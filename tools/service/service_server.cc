/*
 * Runs the HTTPS front end of the service. Impl owns the options, store, operations, per-address
 * gate, TLS context, io_context and two thread pools. Start binds the listener, starts an accept
 * loop and a periodic sweep, then runs the io_context on the I/O threads. Each connection admitted
 * by the gate becomes a Session on its own strand: it handshakes, reads requests one at a time
 * under deadlines, answers console files directly, and hands operations to the hash or worker
 * pool, which posts the answer back to the strand for writing. ServiceServer only forwards to
 * Impl.
 */
#include "service/service_server.h"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "base/random.h"
#include "service/address_gate.h"
#include "service/display_text.h"
#include "service/form_encoding.h"
#include "service/service_operations.h"
#include "service/staff_console.h"

namespace solvanexus::service {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// TLS 1.2 suites with ECDHE and an AEAD cipher (TLS 1.3 has only such).
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// After an answer that closes the connection, what the client still sends
// is read and dropped for at most this long (or this many bytes), so the
// close does not reset the connection before the answer is read.
constexpr std::chrono::milliseconds kLingerTime{1000};
// Upper bound of bytes Drain reads and discards while lingering.
constexpr std::size_t kLingerBytes = 65536;

constexpr std::string_view kPathPrefix = "/accounts/client/";

// The limiter's key: an IPv4 address, or the /64 of an IPv6 address.
std::string AddressKey(const asio::ip::address& address) {
  if (!address.is_v6()) return address.to_string();
  const asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  }
  asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

// The operation named by "/accounts/client/<a-z and ->/", or empty.
std::string_view OperationOf(std::string_view target) {
  // Needs the prefix, a name of at least one character and a trailing slash.
  // "/accounts/client/login/" gives "login", "/accounts/client//" is too short, and
  // "/accounts/client/Login/" is refused for its capital letter. A query string ends in something
  // other than '/', so it is refused as well.
  if (target.size() <= kPathPrefix.size() + 1 ||
      target.substr(0, kPathPrefix.size()) != kPathPrefix ||
      target.back() != '/') {
    return {};
  }
  const std::string_view name =
      target.substr(kPathPrefix.size(), target.size() - kPathPrefix.size() - 1);
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || c == '-')) return {};
  }
  return name;
}

// Builds a form body "error=<code>" with the code form-encoded.
ServiceAnswer Refused(int status, std::string_view code) {
  return {status, "error=" + FormEncode(code)};
}

}  // namespace

class ServiceServer::Impl {
 public:
  // Members are built in declaration order. That order matters because operations_ holds
  // references to options_ and *store_, and the acceptor and timer need io_. Since operations_
  // holds options_ by reference, it also sees the default log set just below.
  explicit Impl(ServiceOptions options)
      : options_(std::move(options)),
        store_(OpenServiceStore(options_.database)),
        operations_(options_, *store_),
        gate_(options_.address_limits),
        tls_(ssl::context::tls_server),
        acceptor_(io_),
        sweep_timer_(io_),
        hash_pool_(options_.hash_threads),
        work_pool_(options_.worker_threads) {
    // The function-local static mutex is shared by every call, so lines from concurrent threads
    // never interleave on standard error.
    if (!options_.log) {
      options_.log = [](std::string_view line) {
        static std::mutex mutex;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        const std::string text =
            std::string(stamp) + " " + std::string(line) + "\n";
        std::lock_guard lock(mutex);
        std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::cerr.flush();
      };
    }
    // Turns off TLS compression and renegotiation and makes the server's cipher order win.
    SSL_CTX* context = tls_.native_handle();
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION |
                                     SSL_OP_NO_RENEGOTIATION |
                                     SSL_OP_CIPHER_SERVER_PREFERENCE);
    // One TLS 1.3 ticket per handshake is enough for a client to resume;
    // idle connections give their record buffers back.
    SSL_CTX_set_num_tickets(context, 1);
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    const std::string certificate = options_.certificate.string();
    const std::string key = options_.key.string();
    // Each step runs only if the ones before it succeeded, and any failure throws, so the server
    // never runs with a partial TLS setup. The cipher list governs TLS 1.2 only, and
    // check_private_key confirms that the key matches the certificate.
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(context, kTls12Ciphers) != 1 ||
        SSL_CTX_use_certificate_chain_file(context, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) !=
            1 ||
        SSL_CTX_check_private_key(context) != 1) {
      throw std::runtime_error("Cannot load certificate or key");
    }
  }

  // Stop is guarded by `stopped_`, so an explicit Stop followed by destruction runs it once.
  ~Impl() { Stop(); }

  void Start() {
    ErrorCode error;
    // Each step runs only while `error` is clear, so any failure (bad address, port in use) ends
    // in the one runtime_error below.
    const auto address = asio::ip::make_address(options_.address, error);
    if (!error) {
      const tcp::endpoint endpoint(address, options_.port);
      acceptor_.open(endpoint.protocol(), error);
      if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true));
      if (!error) acceptor_.bind(endpoint, error);
      if (!error)
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
      throw std::runtime_error("Cannot listen on " + options_.address + ":" +
                               std::to_string(options_.port));
    }
    // Read back from the bound socket, so a requested port 0 reports the port actually chosen.
    port_ = acceptor_.local_endpoint().port();
    Log("listening on " + options_.address + ":" + std::to_string(port_));
    Accept();
    // A zero delay makes the first sweep run right away. Accept and the sweep queue work before
    // the threads start, so io_.run() does not return at once, and at least one thread runs even
    // when io_threads is 0.
    ScheduleSweep(std::chrono::seconds(0));
    for (size_t i = 0; i < std::max<size_t>(1, options_.io_threads); ++i) {
      threads_.emplace_back([this] { io_.run(); });
    }
  }

  void Stop() {
    // Stops the I/O threads first, so no session starts new pool work, and only then stops and
    // joins the hash and worker pools.
    if (stopped_.exchange(true)) return;
    io_.stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    hash_pool_.stop();
    work_pool_.stop();
    hash_pool_.join();
    work_pool_.join();
  }

  void Log(std::string_view line) const { options_.log(line); }

  class Session;
  void Accept();
  void ScheduleSweep(std::chrono::seconds delay);

  ServiceOptions options_;
  std::unique_ptr<ServiceStore> store_;
  ServiceOperations operations_;
  AddressGate gate_;
  ssl::context tls_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::steady_timer sweep_timer_;
  asio::thread_pool hash_pool_;
  asio::thread_pool work_pool_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> accepted_{0};
  std::atomic<std::uint64_t> resumed_{0};
  std::atomic<bool> stopped_{false};
};

// One connection, on its own strand: handshake, then requests one after
// another, each handed to a pool and answered back on the strand.
class ServiceServer::Impl::Session
    : public std::enable_shared_from_this<Session> {
 public:
  // The buffer's maximum size holds one full header plus the largest form body, together with any
  // bytes of a following request.
  Session(Impl& server, tcp::socket socket, std::string address,
          std::string key)
      : server_(server),
        deadlines_(server.options_.deadlines),
        stream_(std::move(socket), server.tls_),
        buffer_(kMaxHeaderBytes + kMaxFormBody),
        address_(std::move(address)),
        key_(std::move(key)) {}
  // Each Session matches one successful gate_.Open in Accept, so the address's connection count
  // drops when the last handler holding the session is gone.
  ~Session() { server_.gate_.Close(key_); }

  void Start() {
    // The handshake runs under the handshake deadline. On failure no handler keeps the session
    // alive, so it is destroyed and its gate slot closes.
    Expire(deadlines_.handshake);
    stream_.async_handshake(
        ssl::stream_base::server, [self = shared_from_this()](ErrorCode error) {
          if (error) return;
          if (SSL_session_reused(self->stream_.native_handle()) == 1) {
            ++self->server_.resumed_;
          }
          self->ReadRequest(true);
        });
  }

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
  void Expire(std::chrono::milliseconds limit) {
    Lowest().expires_after(limit);
  }

  // The first request must arrive within the request deadline; a later one
  // may wait the idle deadline for its first byte.
  void ReadRequest(bool first) {
    // A parser handles one message, so each request gets a fresh one with its limits set before
    // any read.
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxFormBody);
    // The first request, or bytes of a pipelined request already buffered, is read straight away
    // under the request deadline. Otherwise the session waits under a separate idle timer, with
    // the stream's own expiry turned off.
    if (first || buffer_.size() > 0) {
      ReadRest();
      return;
    }
    // Past the idle deadline the read is cancelled and the connection ends
    // with a TLS close_notify: a client that finds its kept connection
    // closed that way may still resume the session.
    Lowest().expires_never();
    idle_timer_.expires_after(deadlines_.idle);
    waiting_idle_ = true;
    // The timer and the read complete on the same strand, so the two flags are never raced. On
    // expiry, cancelling the socket makes the pending read fail, and that read's handler then sees
    // idle_expired_ and says goodbye.
    idle_timer_.async_wait([self = shared_from_this()](ErrorCode error) {
      // A request came (its read may have finished just before the timer).
      if (error || !self->waiting_idle_) return;
      self->idle_expired_ = true;
      ErrorCode ignored;
      self->Lowest().socket().cancel(ignored);
    });
    // Reads at most 4096 bytes only to learn that a request has begun; ReadRest then parses it
    // under the request deadline.
    stream_.async_read_some(
        buffer_.prepare(4096),
        [self = shared_from_this()](ErrorCode error, std::size_t bytes) {
          self->waiting_idle_ = false;
          self->idle_timer_.cancel();
          if (self->idle_expired_) return self->Goodbye();
          if (error) return;  // Gone.
          self->buffer_.commit(bytes);
          self->ReadRest();
        });
  }

  // Sends close_notify and waits a little for the client's.
  void Goodbye() {
    // The linger deadline bounds the wait for the client's close_notify. The result is ignored and
    // the session ends once this handler is done.
    Expire(kLingerTime);
    stream_.async_shutdown([self = shared_from_this()](ErrorCode) {});
  }

  void ReadRest() {
    // A single deadline covers the whole header and body of the request.
    Expire(deadlines_.request);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](ErrorCode error, std::size_t) {
                       self->OnRead(error);
                     });
  }

  void OnRead(ErrorCode error) {
    // Method and target are kept as soon as the header is parsed, so even a refused body is logged
    // with them.
    if (parser_->is_header_done()) {
      method_ = std::string(parser_->get().method_string());
      target_ = std::string(parser_->get().target());
    }
    if (error == http::error::body_limit) {
      return Answer(Refused(400, "body_too_large"), false);
    }
    if (error == http::error::header_limit ||
        error == http::error::buffer_overflow) {
      return Answer(Refused(400, "headers_too_large"), false);
    }
    // Any other HTTP parse error in the same category is a malformed request. End of stream and a
    // partial message mean the client went away, so they get no answer.
    if (error.category() ==
            http::make_error_code(http::error::bad_target).category() &&
        error != http::error::end_of_stream &&
        error != http::error::partial_message) {
      return Answer(Refused(400, "bad_request"), false);
    }
    if (error) return;  // Timed out, closed or broken: nobody to answer.
    auto& request = parser_->get();
    keep_alive_ = request.keep_alive();
    // A GET of a console file is answered right here on the strand, without a pool and before the
    // Origin check.
    if (request.method() == http::verb::get) {
      if (const ConsoleFile* file = FindConsoleFile(target_)) {
        return Answer({200, std::string(file->body)}, keep_alive_, file);
      }
    }
    // A request that carries a foreign Origin is refused. A request with no Origin header passes
    // this check.
    if (const auto origin = request.find(http::field::origin);
        origin != request.end() &&
        !IsOwnOrigin(origin->value(), request[http::field::host])) {
      return Answer(Refused(403, "foreign_origin"), keep_alive_);
    }
    // Only a POST to a well-formed operation path goes on; every other method or path gets 404.
    const std::string_view operation = request.method() == http::verb::post
                                           ? OperationOf(target_)
                                           : std::string_view();
    if (operation.empty()) {
      return Answer(Refused(404, "not_found"), keep_alive_);
    }
    // Open operations each take one token from the address's bucket before dispatch. Operations
    // that need a token are not limited here.
    if (ServiceOperations::IsOpen(operation) && !server_.gate_.Take(key_)) {
      return Answer(Refused(429, "too_many_requests"), keep_alive_);
    }
    std::optional<std::string> authorization;
    if (const auto found = request.find(http::field::authorization);
        found != request.end()) {
      authorization = std::string(found->value());
    }
    // The size is recorded before the body is moved away, because the log line reports it.
    body_size_ = request.body().size();
    Dispatch(std::string(operation), std::move(request.body()),
             std::move(authorization));
  }

  void Dispatch(std::string operation, std::string body,
                std::optional<std::string> authorization) {
    // Sign-in operations use the hash pool, so slow password checks do not hold up the worker
    // threads that serve the database operations.
    auto& pool = ServiceOperations::IsSignIn(operation) ? server_.hash_pool_
                                                        : server_.work_pool_;
    // The lambda holds `self`, which keeps the session alive while the job waits in the pool.
    // Serve runs on a pool thread; its answer is posted back to the stream's strand, because the
    // stream is touched only there.
    asio::post(pool, [self = shared_from_this(),
                      operation = std::move(operation), body = std::move(body),
                      authorization = std::move(authorization)]() mutable {
      ServiceAnswer answer;
      try {
        answer = self->server_.operations_.Serve(
            operation, body,
            authorization ? std::optional<std::string_view>(*authorization)
                          : std::nullopt,
            self->key_);
      } catch (const std::exception& error) {
        // A failing operation is logged with escaped fields and turned into 500 "server_error"
        // instead of ending the pool thread.
        self->server_.Log("error " + EscapeLogField(operation) + ": " +
                          EscapeLogField(error.what()));
        answer = Refused(500, "server_error");
      }
      Wipe(body);
      if (authorization) Wipe(*authorization);
      asio::post(self->stream_.get_executor(),
                 [self, answer = std::move(answer)]() mutable {
                   self->Answer(std::move(answer), self->keep_alive_);
                 });
    });
  }

  // `page`: a staff console file, with its type and headers.
  void Answer(ServiceAnswer answer, bool keep_alive,
              const ConsoleFile* page = nullptr) {
    // One line per answer: peer address, method, target, status and body size. The body and
    // headers themselves never reach the log.
    server_.Log(EscapeLogField(address_) + " " +
                EscapeLogField(method_.empty() ? "-" : method_, 16) + " " +
                EscapeLogField(target_.empty() ? "-" : target_) + " " +
                std::to_string(answer.status) + " " +
                std::to_string(body_size_) + "B");
    // The response object is reused across keep-alive requests, so it is reset for each answer.
    // Console pages get their own content type and ConsoleHeaders; every other answer is
    // form-encoded.
    response_ = {};
    response_.result(static_cast<unsigned>(answer.status));
    response_.version(11);
    response_.set(http::field::content_type,
                  page != nullptr ? page->content_type
                                  : "application/x-www-form-urlencoded");
    if (page != nullptr) {
      for (const auto& [name, value] : ConsoleHeaders()) {
        response_.set(name, value);
      }
    }
    response_.body() = std::move(answer.body);
    response_.keep_alive(keep_alive);
    response_.prepare_payload();
    Wipe(answer.body);
    // The write runs under the request deadline.
    Expire(deadlines_.request);
    http::async_write(
        stream_, response_,
        [self = shared_from_this(), keep_alive](ErrorCode error, std::size_t) {
          // A kept connection clears its per-request log fields and waits for the next request. A
          // closing one whose request was fully read ends with close_notify. A closing one whose
          // request was left unread, such as after "body_too_large", lingers instead.
          Wipe(self->response_.body());
          if (error) return;
          if (keep_alive) {
            self->method_.clear();
            self->target_.clear();
            self->body_size_ = 0;
            self->ReadRequest(false);
          } else if (self->parser_->is_done()) {
            self->Goodbye();
          } else {
            self->Linger();  // The client may still be sending.
          }
        });
  }

  // After an unread or broken request: ends the sending side and drops
  // what still comes, then closes.
  void Linger() {
    // Shuts down only the TCP send side, without close_notify, so the client sees the end of the
    // answer. Whatever it still sends is drained instead of being met with a reset that could
    // discard the answer.
    ErrorCode ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    Expire(kLingerTime);
    Drain(kLingerBytes);
  }

  void Drain(std::size_t left) {
    // Each read lowers `left`: 65536 minus a 4096-byte read leaves 61440, and std::min keeps it
    // from wrapping below zero. Draining stops at zero, on an error or when the linger deadline
    // fires, and the session then drops.
    if (left == 0) return;
    Lowest().async_read_some(
        asio::buffer(drain_),
        [self = shared_from_this(), left](ErrorCode error, std::size_t bytes) {
          if (!error) self->Drain(left - std::min(left, bytes));
        });
  }

  Impl& server_;
  const ConnectionDeadlines& deadlines_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  std::array<char, 4096> drain_{};
  asio::steady_timer idle_timer_{stream_.get_executor()};
  // Both flags are read and written only on the session's strand.
  bool waiting_idle_ = false;
  bool idle_expired_ = false;
  const std::string address_;
  const std::string key_;
  std::string method_;
  std::string target_;
  std::size_t body_size_ = 0;
  bool keep_alive_ = false;
};

// Every accepted socket gets its own strand, and every session handler runs on it.
// operation_aborted means the acceptor was shut, which ends the loop.
void ServiceServer::Impl::Accept() {
  acceptor_.async_accept(asio::make_strand(io_), [this](ErrorCode error,
                                                        tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      // Out of descriptors, say: try again shortly instead of spinning.
      auto retry = std::make_shared<asio::steady_timer>(
          io_, std::chrono::milliseconds(50));
      // The lambda's copy of `retry` keeps the timer alive until it fires.
      retry->async_wait([this, retry](ErrorCode) { Accept(); });
      return;
    }
    ErrorCode ignored;
    // A peer that is already gone, or an address the gate refuses, leaves the socket to close when
    // this handler returns. accepted_ counts only the connections that were admitted.
    const tcp::endpoint peer = socket.remote_endpoint(ignored);
    if (!ignored) {
      socket.set_option(tcp::no_delay(true), ignored);
      std::string key = AddressKey(peer.address());
      if (gate_.Open(key)) {
        ++accepted_;
        std::make_shared<Session>(*this, std::move(socket),
                                  peer.address().to_string(), std::move(key))
            ->Start();
      }
    }
    // Re-armed on every path except abort, so a refused or broken peer never stops the listener.
    Accept();
  });
}

void ServiceServer::Impl::ScheduleSweep(std::chrono::seconds delay) {
  // The timer runs on the io_context, not on a strand. An error, such as cancellation at Stop,
  // ends the loop. The gate is pruned on the I/O thread, while the store sweep goes to the worker
  // pool because it uses the database; its exceptions are logged and never propagate.
  sweep_timer_.expires_after(delay);
  sweep_timer_.async_wait([this](ErrorCode error) {
    if (error) return;
    gate_.Prune();
    asio::post(work_pool_, [this] {
      try {
        if (const auto line = operations_.Sweep()) Log(*line);
      } catch (const std::exception& error) {
        Log("error sweep: " + EscapeLogField(error.what()));
      }
    });
    ScheduleSweep(options_.sweep_interval);
  });
}

// Building Impl opens the store and loads the certificate and key, so this constructor throws when
// either fails.
ServiceServer::ServiceServer(ServiceOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

ServiceServer::~ServiceServer() = default;

void ServiceServer::Start() { impl_->Start(); }

// Stays 0 until Start has bound the listener.
std::uint16_t ServiceServer::port() const { return impl_->port_; }

void ServiceServer::Stop() { impl_->Stop(); }

ServiceStore& ServiceServer::store() { return *impl_->store_; }

std::uint64_t ServiceServer::accepted_connections() const {
  return impl_->accepted_;
}

std::uint64_t ServiceServer::resumed_sessions() const {
  return impl_->resumed_;
}

}  // namespace solvanexus::service
