#ifndef SOLVANEXUS_PLATFORM_LINUX_PROCESS_STATUS_H_
#define SOLVANEXUS_PLATFORM_LINUX_PROCESS_STATUS_H_

#include <string_view>

#include "platform/process_memory.h"

namespace solvanexus {

// The memory counters of a /proc/<pid>/status text ("VmRSS:    1234 kB"
// lines). Throws "Memory counters unavailable" when VmRSS, VmHWM, RssAnon or
// RssShmem is missing, not a whole number of kB, or too large.
ProcessMemory ParseProcessStatus(std::string_view status);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_LINUX_PROCESS_STATUS_H_
