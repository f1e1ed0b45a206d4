#ifndef SOLVANEXUS_UI_DIAGNOSTICS_REPORT_H_
#define SOLVANEXUS_UI_DIAGNOSTICS_REPORT_H_

#include <cstdint>
#include <string>

#include "session/session_stats.h"

namespace solvanexus {

// The update and traffic rates of the diagnostics report. Window thread
// only. A new session stamp (or a restart) starts again from 0; after that a
// sample at least half a second after the previous one computes the rates
// over that interval, and earlier samples keep the previous rates.
class RateSampler {
 public:
  void Restart() { restarted_ = true; }
  // Frames are the frames sent on the Host, else the unique frames painted.
  void Sample(const SessionStats& stats, std::uint64_t now_us);

  double updates_per_second() const { return updates_per_second_; }
  double megabits_per_second() const { return megabits_per_second_; }

 private:
  bool restarted_ = true;
  std::uint64_t stamp_ = 0;
  std::uint64_t previous_us_ = 0;
  std::uint64_t previous_frames_ = 0;
  std::uint64_t previous_bytes_ = 0;
  double updates_per_second_ = 0;
  double megabits_per_second_ = 0;
};

// What the report needs besides the statistics.
struct DiagnosticsMoment {
  // UTC calendar time, printed without leading zeros.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // No stop in progress, and the Host is sharing or the Viewer connected.
  bool session_running = false;
  // The relay and the club service in use and where they came from; a line
  // each when set.
  std::string relay;
  std::string service;
};

// The diagnostics report of this computer (UTF-8, every line ending in
// "\r\n"): role, state, frame size, capture, rates, then last / mean / max
// of each stage of the session's role in milliseconds with two decimals, or
// "нет данных" for a stage without samples. Reads the atomics without a lock.
std::string BuildDiagnosticsReport(const SessionStats& stats,
                                   const RateSampler& rates,
                                   const DiagnosticsMoment& moment);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_DIAGNOSTICS_REPORT_H_
