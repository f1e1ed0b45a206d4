#ifndef SOLVANEXUS_NET_LAN_H_
#define SOLVANEXUS_NET_LAN_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/tcp_socket.h"

struct evp_pkey_st;
struct x509_st;

namespace solvanexus::lan {

// One TCP stream (or a listener), always held through a shared pointer so
// that the TLS channel, the session threads and the stop path can share it.
// The handle is closed exactly once, when the last owner lets go.
class Socket {
 public:
  // Takes ownership of `handle` (or kNoSocket).
  explicit Socket(SocketHandle handle);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  SocketHandle handle() const { return handle_; }

  // True once the stream leads to the relay server; set by the relay client
  // before the socket is shared with other threads.
  bool relayed() const { return relayed_.load(std::memory_order_relaxed); }
  void set_relayed(bool relayed) {
    relayed_.store(relayed, std::memory_order_relaxed);
  }

  // Shuts both directions down so that a blocked read, write or accept wait
  // on another thread returns at once. The descriptor itself stays open
  // until the last owner releases the socket, so it is never reused while
  // another thread still uses it. Callable from any thread.
  void Shutdown();
  bool is_shut_down() const {
    return shut_down_.load(std::memory_order_acquire);
  }

 private:
  const SocketHandle handle_;
  std::atomic<bool> relayed_{false};
  std::atomic<bool> shut_down_{false};
};

// The Host's one-time TLS identity: a fresh RSA-2048 key and its self-signed
// certificate, made by CreateIdentity for one session and shared by the
// session and its TLS channel. The key only ever lives in memory; it is
// wiped when the identity goes away. Immutable after creation.
class Identity {
 public:
  // Takes ownership of both.
  Identity(evp_pkey_st* key, x509_st* certificate);
  ~Identity();
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;

  evp_pkey_st* key() const { return key_; }
  x509_st* certificate() const { return certificate_; }
  // DER encoding of the certificate.
  const std::vector<uint8_t>& certificate_der() const { return der_; }

 private:
  evp_pkey_st* const key_;
  x509_st* const certificate_;
  std::vector<uint8_t> der_;
};

}  // namespace solvanexus::lan

#endif  // SOLVANEXUS_NET_LAN_H_
