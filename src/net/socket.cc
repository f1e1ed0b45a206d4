/*
 * Owns one socket handle and closes it on destruction; Shutdown records the shutdown and shuts the
 * handle down.
 */
#include "net/lan.h"

namespace solvanexus::lan {

Socket::Socket(SocketHandle handle) : handle_(handle) {}

Socket::~Socket() {
  if (handle_ != kNoSocket) CloseSocket(handle_);
}

void Socket::Shutdown() {
  shut_down_.store(true, std::memory_order_release);
  if (handle_ != kNoSocket) ShutdownSocket(handle_);
}

}  // namespace solvanexus::lan
