#include "video/png_codec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/codec_harness.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using testing::Bytes;
using testing::ErrorOf;
using testing::ExpectRoundTrip;

const testing::Codec kPng = {[](const Frame& f) { return EncodePng(f); },
                             DecodePng};

// Offsets in a PNG: IHDR length, type, then its fields.
constexpr size_t kIhdrLength = 8;
constexpr size_t kIhdrType = 12;
constexpr size_t kWidth = 16;
constexpr size_t kHeight = 20;
constexpr size_t kBitDepth = 24;
constexpr size_t kColorType = 25;
constexpr size_t kIhdrCrc = 29;
constexpr size_t kFirstIdatData = 41;  // IDAT length and type follow IHDR.

void PutBe32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

TEST(PngCodecTest, OpaqueAndTranslucentRegionsRoundTrip) {
  const Frame opaque = testing::PhotoFrame(300, 100);
  EXPECT_EQ(ExpectRoundTrip(kPng, opaque)[kColorType], 2);
  Frame translucent = testing::TextFrame(64, 32);
  testing::SetPixel(translucent, 5, 5, 0x80402010);
  testing::SetPixel(translucent, 63, 31, 0x00000000);
  EXPECT_EQ(ExpectRoundTrip(kPng, translucent)[kColorType], 6);
}

TEST(PngCodecTest, RegionLimitsRoundTrip) {
  for (const auto& [width, height] : {std::pair{1, 1}, {512, 128}, {3, 127}}) {
    const Bytes png = ExpectRoundTrip(kPng, testing::NoiseFrame(width, height));
    EXPECT_EQ(DecodePng(png, width, height).encoded_bytes, png.size());
  }
}

TEST(PngCodecTest, EncoderRejectsAnInvalidFrame) {
  Frame frame = testing::SolidFrame(4, 4);
  frame.pixels.pop_back();
  EXPECT_EQ(ErrorOf([&] { EncodePng(frame); }), "PNG encoding failed");
}

TEST(PngCodecTest, HeaderIsCheckedBeforeDecoding) {
  const Bytes good = EncodePng(testing::TextFrame(40, 20, 4));
  ASSERT_EQ(good[kColorType], 2);
  auto edit = [&](auto change) {
    Bytes changed = good;
    change(changed);
    return changed;
  };
  const struct {
    const char* name;
    Bytes data;
    int width, height;
  } cases[] = {
      {"32 bytes", Bytes(good.begin(), good.begin() + 32), 40, 20},
      {"signature", edit([](Bytes& b) { b[1] = 'Q'; }), 40, 20},
      {"IHDR length", edit([](Bytes& b) { PutBe32(b, kIhdrLength, 14); }), 40,
       20},
      {"first chunk", edit([](Bytes& b) { b[kIhdrType + 3] = 'X'; }), 40, 20},
      {"other width", good, 41, 20},
      {"other height", good, 40, 19},
      {"513 wide", edit([](Bytes& b) { PutBe32(b, kWidth, 513); }), 513, 20},
      {"129 high", edit([](Bytes& b) { PutBe32(b, kHeight, 129); }), 40, 129},
      {"zero size", edit([](Bytes& b) {
         PutBe32(b, kWidth, 0);
         PutBe32(b, kHeight, 0);
       }),
       0, 0},
      {"16-bit", edit([](Bytes& b) { b[kBitDepth] = 16; }), 40, 20},
      {"greyscale", edit([](Bytes& b) { b[kColorType] = 0; }), 40, 20},
      {"indexed", edit([](Bytes& b) { b[kColorType] = 3; }), 40, 20},
      {"grey alpha", edit([](Bytes& b) { b[kColorType] = 4; }), 40, 20},
      {"compression", edit([](Bytes& b) { b[kColorType + 1] = 1; }), 40, 20},
      {"filter", edit([](Bytes& b) { b[kColorType + 2] = 1; }), 40, 20},
      {"interlaced", edit([](Bytes& b) { b[kColorType + 3] = 1; }), 40, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { DecodePng(c.data, c.width, c.height); }),
              "Invalid PNG region header")
        << c.name;
  }
  // Past the header check the decoder rejects damaged data.
  for (const Bytes& damaged :
       {edit([](Bytes& b) { b[kIhdrCrc] ^= 1; }),
        edit([](Bytes& b) { b[kFirstIdatData] ^= 0x0F; }),
        Bytes(good.begin(), good.end() - 20)}) {
    EXPECT_EQ(ErrorOf([&] { DecodePng(damaged, 40, 20); }),
              "PNG pixels failed");
  }
}

TEST(PngCodecTest, ThreadsKeepTheirOwnState) {
  testing::ExpectRoundTripsOnFourThreads(kPng, 10, [](int t, int i) {
    return testing::TextFrame(100 + t, 30, 5, i);
  });
}

}  // namespace
}  // namespace solvanexus
