#ifndef SOLVANEXUS_TESTS_SUPPORT_FRAMES_H_
#define SOLVANEXUS_TESTS_SUPPORT_FRAMES_H_

#include <cstdint>

#include "video/frame.h"

namespace solvanexus::testing {

// A width x height frame of pseudo-random pixels (every byte, alpha
// included), the same for the same seed.
Frame NoiseFrame(int width, int height, uint32_t seed);

// Overwrites the pixels of `rect` with pseudo-random ones.
void AddNoise(Frame& frame, const BoxRect& rect, uint32_t seed);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_FRAMES_H_
