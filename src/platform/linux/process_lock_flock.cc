#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/process_lock.h"

namespace solvanexus {

std::optional<ProcessLock> ProcessLock::Acquire(
    const std::filesystem::path& file, std::chrono::milliseconds timeout) {
  // A descriptor of its own per holder: flock excludes open file
  // descriptions, so threads of one process exclude each other as well.
  const int handle = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (handle < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (flock(handle, LOCK_EX | LOCK_NB) == 0) return ProcessLock(handle);
    if ((errno != EWOULDBLOCK && errno != EINTR) ||
        std::chrono::steady_clock::now() >= deadline) {
      close(handle);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ProcessLock::ProcessLock(ProcessLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ProcessLock::~ProcessLock() {
  if (handle_ >= 0) close(handle_);  // Closing releases the lock.
}

}  // namespace solvanexus
