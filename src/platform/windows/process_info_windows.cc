#include <windows.h>

#include <ctime>

#include "platform/process_info.h"

namespace solvanexus {

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  localtime_s(&local, &time);
  return local;
}

}  // namespace solvanexus
