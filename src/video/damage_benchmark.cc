/*
 * Times damage scanning and scaled repainting on a synthetic 3840 x 2160 frame. ComputeDamage
 * compares two identical frames, once over the whole frame and once limited to four hint boxes.
 * RepaintScaled draws into a 1920 x 1080 window, first with a new generation for every run, then
 * with the generation unchanged. Each figure is the median after one untimed run, and any
 * unexpected result throws.
 */
#include "video/damage_benchmark.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "video/damage.h"
#include "video/scaled_canvas.h"

namespace solvanexus {
namespace {

// An odd count makes the median a single run: with 9 runs it is the fifth fastest, at index 4.
constexpr int kRepetitions = 9;

std::string Figure(const char* name, double ms) {
  char text[64];
  std::snprintf(text, sizeof(text), "\"%s\":%.3f", name, ms);
  return text;
}

}  // namespace

Frame SyntheticScreen(int width, int height) {
  Frame frame = NewFrame(width, height);
  frame.frame_number = 1;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame.row(y);
    for (int x = 0; x < width; ++x) {
      // Gradients with a fine hashed texture, so that no two neighbours
      // repeat as they would on a flat test card.
      const uint32_t hash =
          (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u);
      // The gradient gives 0 to 254 and the hash bits add 0 to 15, so the byte wraps modulo 256
      // near the edge: x = 3839 of 3840 gives 254 plus up to 15.
      row[x * 4 + 0] = uint8_t(x * 255 / width + (hash >> 28));
      row[x * 4 + 1] = uint8_t(y * 255 / height + (hash >> 24 & 15));
      row[x * 4 + 2] = uint8_t((x + y) / 16 + (hash >> 20 & 15));
      row[x * 4 + 3] = 255;
    }
  }
  return frame;
}

double MedianMilliseconds(int repetitions, const std::function<void()>& body) {
  body();
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now() - start)
                        .count());
  }
  std::nth_element(times.begin(), times.begin() + repetitions / 2, times.end());
  return times[repetitions / 2];
}

std::string RunDamageBenchmark() {
  const Frame current = SyntheticScreen(3840, 2160);
  const Frame previous = current;

  const double full_scan = MedianMilliseconds(kRepetitions, [&] {
    if (!ComputeDamage(current, &previous, false, {}).empty()) {
      throw std::runtime_error("Identical frames reported damage");
    }
  });

  // Each box narrows the scan to the tiles it touches. {100, 80, 164, 112} crosses x = 128, so it
  // covers tiles (0, 0) and (1, 0); the third box reaches the frame's right and bottom edges.
  const BoxRect hints[] = {{100, 80, 164, 112},
                           {1900, 1000, 1940, 1030},
                           {3700, 2100, 3840, 2160},
                           {640, 1500, 700, 1520}};
  const double damage_scan = MedianMilliseconds(kRepetitions, [&] {
    if (!ComputeDamage(current, &previous, false, hints).empty()) {
      throw std::runtime_error("Identical frames reported damage");
    }
  });

  ScaledBackBuffer buffer;
  std::vector<uint8_t> window(size_t(1920) * 1080 * 4);
  const BgraView target = {window.data(), 1920, 1080, size_t(1920) * 4};
  uint64_t generation = 0;
  auto paint = [&](RepaintResult expected) {
    if (buffer.RepaintScaled(current, generation, target) != expected) {
      throw std::runtime_error("Unexpected scaled repaint");
    }
  };
  // A new generation forces a full re-scale.
  const double full_paint = MedianMilliseconds(kRepetitions, [&] {
    ++generation;
    paint(RepaintResult::kFull);
  });
  // The generation left by the last full paint is kept, so each of these repaints must only copy
  // the cached result.
  const double cached_paint =
      MedianMilliseconds(kRepetitions, [&] { paint(RepaintResult::kCopied); });

  std::string json = "{";
  json += Figure("full_scan_ms", full_scan) + ",";
  json += Figure("damage_scan_ms", damage_scan) + ",";
  json += Figure("offscreen_4k_to_1080p_paint_ms", full_paint) + ",";
  json += Figure("cached_paint_ms", cached_paint) + "}";
  return json;
}

}  // namespace solvanexus
