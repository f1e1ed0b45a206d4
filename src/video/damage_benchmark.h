#ifndef SOLVANEXUS_VIDEO_DAMAGE_BENCHMARK_H_
#define SOLVANEXUS_VIDEO_DAMAGE_BENCHMARK_H_

#include <functional>
#include <string>

#include "video/frame.h"

namespace solvanexus {

// Times damage scanning and the scaled repaint on a synthetic 3840 x 2160
// frame and returns the report
// {"full_scan_ms":…,"damage_scan_ms":…,"offscreen_4k_to_1080p_paint_ms":…,
// "cached_paint_ms":…}, each figure the median of several runs. Throws if a
// step does not behave as timed (e.g. a repaint that is not a full one).
std::string RunDamageBenchmark();

// A deterministic screen-like picture (opaque pixels, frame_number 1).
Frame SyntheticScreen(int width, int height);

// Median wall time in milliseconds of `repetitions` runs of `body`, after
// one untimed run.
double MedianMilliseconds(int repetitions, const std::function<void()>& body);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_DAMAGE_BENCHMARK_H_
