#include "session/session_stats.h"

namespace solvanexus {

void RecordTiming(TimingStat& stat, std::uint64_t micros) {
  stat.last.store(micros, std::memory_order_relaxed);
  stat.sum.fetch_add(micros, std::memory_order_relaxed);
  stat.count.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t seen = stat.max.load(std::memory_order_relaxed);
  while (seen < micros && !stat.max.compare_exchange_weak(
                              seen, micros, std::memory_order_relaxed)) {
  }
}

void ResetSessionStats(SessionStats& stats, SessionRole role,
                       std::uint64_t now_us) {
  for (TimingStat* stat : stats.timings()) {
    stat->count = 0;
    stat->sum = 0;
    stat->last = 0;
    stat->max = 0;
  }
  for (auto* counter : stats.counters()) *counter = 0;
  stats.frame_width = 0;
  stats.frame_height = 0;
  stats.capture_mode = 0;
  stats.gdi_reason = 0;
  stats.session_start_us = now_us;
  stats.role = static_cast<int>(role);
}

}  // namespace solvanexus
