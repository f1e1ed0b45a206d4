// Baselines for the figures of `solvanexus --damage-benchmark`: the plain
// memory operations the damage scan and the cached paint are measured
// against, and the scaler's kernels one by one. Prints one "name ms" line
// per figure (medians).

#include <cstdio>
#include <cstring>
#include <vector>

#include "video/area_scaler.h"
#include "video/damage.h"
#include "video/damage_benchmark.h"

namespace solvanexus {
namespace {

constexpr int kRepetitions = 15;

void Print(const char* name, double ms) {
  std::printf("%-40s %8.3f\n", name, ms);
}

void Run() {
  const Frame current = SyntheticScreen(3840, 2160);
  const Frame previous = current;
  volatile int sink = 0;
  Print("memcmp_4k_ms", MedianMilliseconds(kRepetitions, [&] {
          sink = std::memcmp(current.pixels.data(), previous.pixels.data(),
                             current.pixels.size());
        }));
  Print("full_scan_ms", MedianMilliseconds(kRepetitions, [&] {
          sink = int(ComputeDamage(current, &previous, false, {}).size());
        }));

  std::vector<uint8_t> target(size_t(1920) * 1080 * 4);
  std::vector<uint8_t> window(target.size());
  Print("memcpy_1080p_ms", MedianMilliseconds(kRepetitions, [&] {
          std::memcpy(window.data(), target.data(), target.size());
        }));

  struct Kernels {
    const char* name;
    const ScalerKernels* kernels;
  };
  const Kernels all[] = {{"scalar", &ScalarScalerKernels()},
                         {"avx2", Avx2ScalerKernels()}};
  for (const Kernels& k : all) {
    if (!k.kernels) continue;
    for (const auto& [width, height] : {std::pair{1920, 1080}, {1333, 789}}) {
      AreaScaler scaler(3840, 2160, width, height, *k.kernels);
      char name[64];
      std::snprintf(name, sizeof(name), "scale_4k_to_%dx%d_%s_ms", width,
                    height, k.name);
      Print(name, MedianMilliseconds(kRepetitions, [&] {
              scaler.Scale(current.pixels.data(), target.data(),
                           size_t(width) * 4);
            }));
    }
  }
}

}  // namespace
}  // namespace solvanexus

int main() {
  solvanexus::Run();
  return 0;
}
