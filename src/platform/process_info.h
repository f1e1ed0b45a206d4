#ifndef SOLVANEXUS_PLATFORM_PROCESS_INFO_H_
#define SOLVANEXUS_PLATFORM_PROCESS_INFO_H_

#include <ctime>

// What the log asks of the operating system about this process. Both calls
// are thread-safe and never fail.
namespace solvanexus {

unsigned long CurrentProcessId();

// `time` as a calendar time in the local time zone.
std::tm LocalTime(std::time_t time);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_PROCESS_INFO_H_
