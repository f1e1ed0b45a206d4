/*
 * Checks codecs by encoding then decoding test pictures and comparing pixels exactly or by PSNR,
 * once or from four threads sharing one Codec.
 */
#include "support/codec_harness.h"

#include <thread>

#include "common/psnr.h"

namespace solvanexus::testing {

Bytes ExpectRoundTrip(const Codec& codec, const Frame& source,
                      double min_psnr) {
  Bytes encoded = codec.encode(source);
  EXPECT_FALSE(encoded.empty());
  const Frame decoded = codec.decode(encoded, source.width, source.height);
  EXPECT_EQ(decoded.width, source.width);
  EXPECT_EQ(decoded.height, source.height);
  // A wrong-sized buffer ends the checks here, so the pixel and PSNR comparisons only run on
  // buffers of equal length.
  if (decoded.pixels.size() != source.pixels.size()) {
    ADD_FAILURE() << "decoded buffer has the wrong size";
  } else if (min_psnr == kExact) {
    EXPECT_TRUE(decoded.pixels == source.pixels) << "pixels differ";
  } else {
    EXPECT_GE(tools::Psnr(decoded, source), min_psnr);
    // The lossy path also requires every alpha byte (offset 3 of each 4-byte pixel) to be 255; the
    // first miss is reported and the scan stops.
    for (size_t i = 3; i < decoded.pixels.size(); i += 4) {
      if (decoded.pixels[i] != 255) {
        ADD_FAILURE() << "decoded alpha is not 255";
        break;
      }
    }
  }
  return encoded;
}

void ExpectRoundTripsOnFourThreads(
    const Codec& codec, int rounds,
    const std::function<Frame(int thread, int round)>& picture,
    double min_psnr) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread takes t by value and codec, picture and rounds by reference, which stay valid
    // because all threads are joined before returning.
    threads.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        ExpectRoundTrip(codec, picture(t, round), min_psnr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace solvanexus::testing
