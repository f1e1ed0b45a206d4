#include "platform/linux/shared_pixel_memory.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <new>

namespace solvanexus {
namespace {

// The segment's id is kept in front of the pixels; the pixels start on a
// cache line.
constexpr int kHeaderBytes = 64;

class SharedMemoryResource : public std::pmr::memory_resource {
 private:
  void* do_allocate(size_t bytes, size_t alignment) override {
    if (alignment > kHeaderBytes) throw std::bad_alloc();
    const int id = shmget(IPC_PRIVATE, bytes + kHeaderBytes, IPC_CREAT | 0600);
    if (id < 0) throw std::bad_alloc();
    void* base = shmat(id, nullptr, 0);
    // Marked for removal now: freed when this process and the server have
    // both detached, also when either ends without cleaning up.
    shmctl(id, IPC_RMID, nullptr);
    if (base == reinterpret_cast<void*>(-1)) throw std::bad_alloc();
    std::memcpy(base, &id, sizeof id);
    return static_cast<char*>(base) + kHeaderBytes;
  }

  void do_deallocate(void* pixels, size_t, size_t) override {
    shmdt(static_cast<char*>(pixels) - kHeaderBytes);
  }

  bool do_is_equal(const memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

std::pmr::memory_resource* SharedPixelMemory() {
  // Never destroyed: frames may be released during the program's exit.
  static auto* resource = new SharedMemoryResource;
  return resource;
}

SharedSegment SharedSegmentOf(const void* pixels) {
  SharedSegment segment;
  segment.base =
      const_cast<char*>(static_cast<const char*>(pixels)) - kHeaderBytes;
  std::memcpy(&segment.id, segment.base, sizeof segment.id);
  segment.offset = kHeaderBytes;
  return segment;
}

}  // namespace solvanexus
