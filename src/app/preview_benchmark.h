#ifndef SOLVANEXUS_APP_PREVIEW_BENCHMARK_H_
#define SOLVANEXUS_APP_PREVIEW_BENCHMARK_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/process_memory.h"

namespace solvanexus {

// What "--benchmark" and "--self-test" measure: test pictures 1, 2, 3, …
// (1280 × 720, see VideoTestFrame) through the local preview's JPEG round
// trip.
struct PreviewRoundTrips {
  std::uint64_t frames = 0;
  double seconds = 0;
  std::uint64_t jpeg_bytes = 0;  // All frames together.
};

// Round-trips test pictures until `duration` has passed, at least one.
// Throws the round trip's errors ("Pixel buffer size mismatch" when a
// decoded picture is not 1280 × 720).
PreviewRoundTrips RunPreviewRoundTrips(std::chrono::nanoseconds duration);

// The report of both modes: {"ok":true,"synthetic_only":true,"frames":…,
// "seconds":…,"jpeg_roundtrip_fps":…,"average_jpeg_bytes":…,
// "working_set_bytes":…,"peak_working_set_bytes":…,"private_bytes":…};
// the average in whole bytes.
std::string PreviewBenchmarkReport(const PreviewRoundTrips& trips,
                                   const ProcessMemory& memory);

}  // namespace solvanexus

#endif  // SOLVANEXUS_APP_PREVIEW_BENCHMARK_H_
