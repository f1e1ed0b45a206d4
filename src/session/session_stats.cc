/*
 * Records, raises and clears the lock-free timing and counter atomics of SessionStats; the updates
 * use relaxed order, so there is no ordering between fields.
 */
#include "session/session_stats.h"

namespace solvanexus {

void RecordTiming(TimingStat& stat, std::uint64_t micros) {
  stat.last.store(micros, std::memory_order_relaxed);
  stat.sum.fetch_add(micros, std::memory_order_relaxed);
  stat.count.fetch_add(1, std::memory_order_relaxed);
  RaiseMax(stat.max, micros);
}

void RaiseMax(std::atomic<std::uint64_t>& counter, std::uint64_t value) {
  std::uint64_t seen = counter.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads `seen`, so the loop ends once the stored value is at
  // least `value`; with a stored 7 and a value of 5 nothing is written.
  while (seen < value && !counter.compare_exchange_weak(
                             seen, value, std::memory_order_relaxed)) {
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
