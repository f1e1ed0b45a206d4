#ifndef SOLVANEXUS_TESTS_SUPPORT_CODEC_HARNESS_H_
#define SOLVANEXUS_TESTS_SUPPORT_CODEC_HARNESS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/frames.h"
#include "video/frame.h"

namespace solvanexus::testing {

// One codec under test: how to encode a picture and decode the bytes back
// at a given size.
struct Codec {
  std::function<Bytes(const Frame&)> encode;
  std::function<Frame(std::span<const uint8_t>, int width, int height)> decode;
};

// Lossless round trips compare every pixel, alpha included.
inline constexpr double kExact = 0;

// Encodes `source`, decodes the result at the source's size and checks the
// decoded frame: same size, encoded_bytes left to the caller, and pixels
// equal (min_psnr == kExact) or at least min_psnr dB close. Returns the
// encoded bytes.
Bytes ExpectRoundTrip(const Codec& codec, const Frame& source,
                      double min_psnr = kExact);

// ExpectRoundTrip on four threads at once, `rounds` times each, thread t
// coding picture(t, round): a codec's per-thread working state must never
// mix between threads.
void ExpectRoundTripsOnFourThreads(
    const Codec& codec, int rounds,
    const std::function<Frame(int thread, int round)>& picture,
    double min_psnr = kExact);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_CODEC_HARNESS_H_
