#include <unistd.h>

#include "platform/process_info.h"

namespace solvanexus {

unsigned long CurrentProcessId() {
  return static_cast<unsigned long>(getpid());
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  return local;
}

}  // namespace solvanexus
