#include <sys/socket.h>
#include <unistd.h>

#include "net/lan.h"

namespace solvanexus::lan {

Socket::Socket(int handle) : handle_(handle) {}

Socket::~Socket() {
  if (handle_ >= 0) close(handle_);
}

void Socket::Shutdown() {
  shut_down_.store(true, std::memory_order_release);
  if (handle_ >= 0) shutdown(handle_, SHUT_RDWR);
}

}  // namespace solvanexus::lan
