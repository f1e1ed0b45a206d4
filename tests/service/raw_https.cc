/*
 * Implements a blocking test client over one IPv4 socket, bound to a chosen loopback source and
 * connected to 127.0.0.1. Handshake may wrap that socket in an OpenSSL session; from then on Send
 * and ReadSome go through TLS, and otherwise through the plain socket. Read parses one HTTP answer
 * from pending_, which keeps any bytes past that answer for the next call. Readable and
 * ClosedWithin poll the raw descriptor.
 */
#include "service/raw_https.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace solvanexus::testing {
namespace {

SSL* Tls(void* tls) { return static_cast<SSL*>(tls); }

}  // namespace

RawHttps::RawHttps(std::uint16_t port, const std::string& source,
                   std::chrono::milliseconds timeout) {
  // TLS writes to a connection the service closed must fail, not kill.
  signal(SIGPIPE, SIG_IGN);
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Splits milliseconds into seconds and microseconds: 2500 ms becomes {2 s, 500000 µs}.
  const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                      static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  // With these limits, recv, send and the SSL calls on this descriptor fail after the limit
  // instead of blocking, so Read and Send return failure.
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const int one = 1;
  // Small pieces such as single header lines go out at once instead of being held back by Nagle's
  // algorithm.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  // Binding before connect fixes the source address the service sees; port 0 leaves the source
  // port to the kernel.
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawHttps::~RawHttps() {
  if (tls_ != nullptr) SSL_free(Tls(tls_));
  if (context_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
  if (fd_ >= 0) ::close(fd_);
}

bool RawHttps::Handshake(const std::string& ca_file, const char* ciphers,
                         int max_version) {
  if (fd_ < 0) return false;
  // Stored before any early return, so the destructor frees it on every path.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  context_ = context;
  SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
  // Down to TLS 1.0 and at security level 0, the client itself rejects no old protocol or weak
  // suite, so a refused handshake reflects the service's choice.
  SSL_CTX_set_security_level(context, 0);
  if (max_version != 0) SSL_CTX_set_max_proto_version(context, max_version);
  if (ciphers != nullptr && SSL_CTX_set_cipher_list(context, ciphers) != 1) {
    return false;
  }
  if (SSL_CTX_load_verify_locations(context, ca_file.c_str(), nullptr) != 1) {
    return false;
  }
  // Only certificates chaining to ca_file pass, so the service's certificate must come from the
  // test CA.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL* tls = SSL_new(context);
  tls_ = tls;
  SSL_set_fd(tls, fd_);
  return SSL_connect(tls) == 1;
}

bool RawHttps::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent =
        tls_ != nullptr
            ? SSL_write(Tls(tls_), bytes.data(), static_cast<int>(bytes.size()))
            : static_cast<int>(
                  ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

int RawHttps::ReadSome(char* data, int size) {
  return tls_ != nullptr ? SSL_read(Tls(tls_), data, size)
                         : static_cast<int>(::recv(fd_, data, size, 0));
}

std::optional<RawAnswer> RawHttps::Read() {
  char chunk[4096];
  size_t end;
  // Accumulates until the blank line that ends the head; bytes after it stay in pending_.
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    const int got = ReadSome(chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<size_t>(got));
  }
  const std::string head = pending_.substr(0, end);
  pending_.erase(0, end + 4);
  RawAnswer answer;
  if (head.size() < 12) return std::nullopt;
  // The status sits at offset 9 of the status line: "HTTP/1.1 404 Not Found" gives 404. Heads
  // under 12 bytes cannot hold it.
  answer.status = std::stoi(head.substr(9, 3));
  size_t length = 0;
  // Only these two spellings are matched; with neither, length stays 0 and the body is empty.
  for (const char* name : {"Content-Length: ", "content-length: "}) {
    if (const size_t at = head.find(name); at != std::string::npos) {
      length = std::stoul(head.substr(at + std::strlen(name)));
    }
  }
  while (pending_.size() < length) {
    const int got = ReadSome(chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<size_t>(got));
  }
  answer.body = pending_.substr(0, length);
  pending_.erase(0, length);
  // A body that ParseFormBody rejects with std::runtime_error is still returned, with fields left
  // empty.
  try {
    answer.fields = ParseFormBody(answer.body);
  } catch (const std::runtime_error&) {
  }
  return answer;
}

std::optional<RawAnswer> RawHttps::Post(std::string_view operation,
                                        std::string_view body,
                                        std::string_view token) {
  std::string request = "POST /accounts/client/" + std::string(operation) +
                        "/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n";
  if (!token.empty()) {
    request += "Authorization: Bearer " + std::string(token) + "\r\n";
  }
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  if (!Send(request)) return std::nullopt;
  return Read();
}

bool RawHttps::Readable() {
  // Records already decrypted inside OpenSSL don't show up on the descriptor, so they are checked
  // first.
  if (tls_ != nullptr && SSL_pending(Tls(tls_)) > 0) return true;
  pollfd ready{fd_, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0;
}

bool RawHttps::ClosedWithin(std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  char chunk[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    // Reads the raw descriptor, bypassing TLS, and discards any data. 0 means an orderly close,
    // and any error other than EAGAIN or EINTR, such as a reset, also counts as closed.
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      return true;
    }
  }
}

}  // namespace solvanexus::testing
