#ifndef SOLVANEXUS_PLATFORM_PROCESS_MEMORY_H_
#define SOLVANEXUS_PLATFORM_PROCESS_MEMORY_H_

#include <cstdint>

namespace solvanexus {

// This process's memory, in bytes, as the benchmarks report it. On Linux:
// the working set is the resident set (VmRSS), its peak the high-water mark
// (VmHWM), and the private bytes the resident memory no file backs
// (RssAnon + RssShmem).
struct ProcessMemory {
  std::uint64_t working_set_bytes = 0;
  std::uint64_t peak_working_set_bytes = 0;
  std::uint64_t private_bytes = 0;
};

// Reads the counters now. Thread-safe. Throws std::runtime_error "Memory
// counters unavailable" when the system does not give all of them.
ProcessMemory ReadProcessMemory();

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_PROCESS_MEMORY_H_
