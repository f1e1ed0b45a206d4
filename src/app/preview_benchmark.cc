/*
 * Measures JPEG preview round trips on synthetic frames for a set time and reports them as JSON.
 * RunPreviewRoundTrips encodes numbered test frames until the duration has passed, summing frames
 * and JPEG bytes. PreviewBenchmarkReport turns those sums and the process memory figures into a
 * rate and an average.
 */
#include "app/preview_benchmark.h"

#include <cstdio>

#include "platform/preview_frames.h"

namespace solvanexus {

PreviewRoundTrips RunPreviewRoundTrips(std::chrono::nanoseconds duration) {
  using Clock = std::chrono::steady_clock;
  PreviewFrames preview;
  PreviewRoundTrips trips;
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  // A do-while loop, so at least one round trip runs even for a zero duration.
  do {
    preview.RoundTrip(VideoTestFrame(++trips.frames));
    trips.jpeg_bytes += preview.last_jpeg_bytes();
    now = Clock::now();
  } while (now - start < duration);
  trips.seconds = std::chrono::duration<double>(now - start).count();
  return trips;
}

std::string PreviewBenchmarkReport(const PreviewRoundTrips& trips,
                                   const ProcessMemory& memory) {
  // The guards avoid dividing by zero. For example, 300 frames in 2.5 s gives 120.00 fps, and 300
  // frames totalling 900,000 bytes gives an average of 3000.
  const double fps = trips.seconds > 0 ? trips.frames / trips.seconds : 0;
  const unsigned long long average =
      trips.frames > 0 ? trips.jpeg_bytes / trips.frames : 0;
  char text[512];
  std::snprintf(text, sizeof(text),
                "{\"ok\":true,\"synthetic_only\":true,\"frames\":%llu,"
                "\"seconds\":%.3f,\"jpeg_roundtrip_fps\":%.2f,"
                "\"average_jpeg_bytes\":%llu,\"working_set_bytes\":%llu,"
                "\"peak_working_set_bytes\":%llu,\"private_bytes\":%llu}",
                static_cast<unsigned long long>(trips.frames), trips.seconds,
                fps, average,
                static_cast<unsigned long long>(memory.working_set_bytes),
                static_cast<unsigned long long>(memory.peak_working_set_bytes),
                static_cast<unsigned long long>(memory.private_bytes));
  return text;
}

}  // namespace solvanexus
