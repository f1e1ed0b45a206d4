#ifndef SOLVANEXUS_PLATFORM_PROCESS_LOCK_H_
#define SOLVANEXUS_PLATFORM_PROCESS_LOCK_H_

#include <chrono>
#include <filesystem>
#include <optional>

namespace solvanexus {

// An exclusive lock shared by the processes of this user, named by a lock
// file (created with mode 0600 when missing, never removed). Released when
// the object goes away, or by the system when the holder dies. Threads of
// one process exclude each other too.
class ProcessLock {
 public:
  // Waits at most `timeout` for the lock; nullopt when it stays taken or
  // the file cannot be opened.
  static std::optional<ProcessLock> Acquire(const std::filesystem::path& file,
                                            std::chrono::milliseconds timeout);

  ProcessLock(ProcessLock&& other) noexcept;
  ProcessLock& operator=(ProcessLock&& other) noexcept;
  ~ProcessLock();

 private:
  explicit ProcessLock(int handle) : handle_(handle) {}
  int handle_ = -1;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_PROCESS_LOCK_H_
