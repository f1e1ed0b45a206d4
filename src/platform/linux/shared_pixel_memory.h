#ifndef SOLVANEXUS_PLATFORM_LINUX_SHARED_PIXEL_MEMORY_H_
#define SOLVANEXUS_PLATFORM_LINUX_SHARED_PIXEL_MEMORY_H_

#include <memory_resource>

namespace solvanexus {

// Memory for frame pixels that the X server can attach (MIT-SHM) and write
// pictures into directly: each allocation is a System V shared segment of
// its own, private to this user and removed once every side has detached.
// Allocation throws std::bad_alloc when the system grants no segment.
// Thread-safe; memory from here may be released on any thread, also after
// the display connection that attached it is closed.
std::pmr::memory_resource* SharedPixelMemory();

// Where memory from SharedPixelMemory lies in its segment.
struct SharedSegment {
  int id = -1;
  // The segment's first byte and the allocation's offset from it.
  char* base = nullptr;
  int offset = 0;
};

// The segment holding `pixels`, which came from SharedPixelMemory.
SharedSegment SharedSegmentOf(const void* pixels);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_LINUX_SHARED_PIXEL_MEMORY_H_
