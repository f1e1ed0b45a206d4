#include "video/png_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/codec_harness.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using testing::Bytes;
using testing::ErrorOf;
using testing::ExpectRoundTrip;

const testing::Codec kPng = {[](const Frame& f) { return EncodePng(f); },
                             DecodePng};
const testing::Codec kFilteredPng = {[](const Frame& f) {
                                       return EncodePng(
                                           f, DeflateEffort::kThorough,
                                           PngRows::kFilteredWhenSmaller);
                                     },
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

void AppendBe32(Bytes& bytes, uint32_t value) {
  bytes.resize(bytes.size() + 4);
  PutBe32(bytes, bytes.size() - 4, value);
}

void AppendChunk(Bytes& png, const char* type, const Bytes& data) {
  AppendBe32(png, uint32_t(data.size()));
  const size_t type_at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  AppendBe32(png,
             uint32_t(crc32(0, &png[type_at], uInt(png.size() - type_at))));
}

// A truecolour PNG of width x height whose one IDAT holds `scanlines` in a
// zlib stream of one stored deflate block.
Bytes HandWrittenPng(int width, int height, const Bytes& scanlines) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  AppendBe32(header, uint32_t(width));
  AppendBe32(header, uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  AppendChunk(png, "IHDR", header);
  const uint16_t size = uint16_t(scanlines.size());
  Bytes zlib = {0x78,
                0x01,
                0x01,
                uint8_t(size),
                uint8_t(size >> 8),
                uint8_t(~size),
                uint8_t(~size >> 8)};
  zlib.insert(zlib.end(), scanlines.begin(), scanlines.end());
  AppendBe32(zlib, uint32_t(adler32(1, scanlines.data(), uInt(size))));
  AppendChunk(png, "IDAT", zlib);
  AppendChunk(png, "IEND", {});
  return png;
}

// The scanlines of a PNG written by EncodePng (one IDAT right after IHDR).
Bytes Scanlines(const Bytes& png, size_t size) {
  const uint32_t idat_length = uint32_t(png[kFirstIdatData - 8]) << 24 |
                               uint32_t(png[kFirstIdatData - 7]) << 16 |
                               uint32_t(png[kFirstIdatData - 6]) << 8 |
                               png[kFirstIdatData - 5];
  Bytes out(size);
  uLongf out_size = uLongf(size);
  EXPECT_EQ(uncompress(out.data(), &out_size, &png[kFirstIdatData],
                       uLong(idat_length)),
            Z_OK);
  EXPECT_EQ(out_size, size);
  return out;
}

TEST(PngCodecTest, OpaqueAndTranslucentRegionsRoundTrip) {
  const Frame opaque = testing::PhotoFrame(300, 100);
  EXPECT_EQ(ExpectRoundTrip(kPng, opaque)[kColorType], 2);
  Frame translucent = testing::TextFrame(64, 32);
  testing::SetPixel(translucent, 5, 5, 0x80402010);
  testing::SetPixel(translucent, 63, 31, 0x00000000);
  EXPECT_EQ(ExpectRoundTrip(kPng, translucent)[kColorType], 6);
}

// Every filter type a PNG writer may use decodes: the 2 x 2 picture
// (10, 20, 30) (40, 50, 60) / (70, 80, 90) (5, 110, 250) in RGB, its rows
// filtered by hand (residuals modulo 256).
TEST(PngCodecTest, EveryFilterTypeDecodes) {
  const struct {
    const char* name;
    Bytes scanlines;
  } cases[] = {
      {"none", {0, 10, 20, 30, 40, 50, 60, /**/ 0, 70, 80, 90, 5, 110, 250}},
      {"sub",  // Minus the pixel to the left.
       {1, 10, 20, 30, 30, 30, 30, /**/ 1, 70, 80, 90, 191, 30, 160}},
      {"up",  // Minus the pixel above (zero above the first row).
       {2, 10, 20, 30, 40, 50, 60, /**/ 2, 60, 60, 60, 221, 60, 190}},
      {"average",  // Minus the floor of the mean of left and above.
       {3, 10, 20, 30, 35, 40, 45, /**/ 3, 65, 70, 75, 206, 45, 175}},
      {"paeth",  // Minus whichever of left, above, above-left is nearest to
                 // left + above - above-left.
       {4, 10, 20, 30, 30, 30, 30, /**/ 4, 60, 60, 60, 191, 30, 160}},
      {"paeth then up",
       {4, 10, 20, 30, 30, 30, 30, /**/ 2, 60, 60, 60, 221, 60, 190}},
  };
  Frame expected = NewFrame(2, 2);
  testing::SetPixel(expected, 0, 0, 0xFF0A141E);
  testing::SetPixel(expected, 1, 0, 0xFF28323C);
  testing::SetPixel(expected, 0, 1, 0xFF46505A);
  testing::SetPixel(expected, 1, 1, 0xFF056EFA);
  for (const auto& c : cases) {
    const Frame decoded = DecodePng(HandWrittenPng(2, 2, c.scanlines), 2, 2);
    EXPECT_EQ(decoded.pixels, expected.pixels) << c.name;
  }
}

// Filter types chosen for each row of a PNG written by EncodePng.
std::vector<int> RowFilters(const Bytes& png, int height, size_t row_bytes) {
  const Bytes scanlines = Scanlines(png, height * (1 + row_bytes));
  std::vector<int> filters;
  for (int y = 0; y < height; ++y) {
    filters.push_back(scanlines[y * (1 + row_bytes)]);
  }
  return filters;
}

// The filter choice picks a filter per row and keeps the filtered stream
// where it is smaller: below, each row but the noise one is predicted
// exactly by one filter type, and every type round-trips.
TEST(PngCodecTest, FilteredRowsUseEveryFilterTypeAndRoundTrip) {
  constexpr int kWidth = 64;
  constexpr size_t kRowBytes = kWidth * 3;
  std::vector<Bytes> rows(6, Bytes(kRowBytes));  // Row 0 black: none.
  const Frame noise = testing::NoiseFrame(kWidth, 1, 7);
  for (size_t i = 0; i < kRowBytes; ++i) {
    rows[1][i] = noise.pixels[i / 3 * 4 + i % 3];
  }
  rows[2] = rows[1];  // Up.
  for (size_t i = 0; i < kRowBytes; ++i) {
    const int left = i >= 3 ? rows[3][i - 3] : 0;
    rows[3][i] = uint8_t((left + rows[2][i]) / 2);  // Average.
  }
  // Paeth from a first pixel unlike the one above (else it copies the row
  // above, which "up" predicts as well).
  rows[4][0] = rows[4][1] = rows[4][2] = 200;
  for (size_t i = 3; i < kRowBytes; ++i) {
    const int a = rows[4][i - 3], b = rows[3][i], c = rows[3][i - 3];
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    rows[4][i] = uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
  }
  for (size_t i = 0; i < kRowBytes; ++i) rows[5][i] = uint8_t(i / 3);  // Sub.
  Frame picture = NewFrame(kWidth, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* rgb = &rows[y][x * 3];
      testing::SetPixel(
          picture, x, y,
          0xFF000000 | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
    }
  }
  const Bytes png = ExpectRoundTrip(kFilteredPng, picture);
  std::vector<int> filters = RowFilters(png, 6, kRowBytes);
  filters[1] = -1;  // Noise: any type.
  EXPECT_EQ(filters, (std::vector<int>{0, -1, 2, 3, 4, 1}));
  EXPECT_LT(png.size(), EncodePng(picture, DeflateEffort::kThorough).size());
  // Without the choice every row is unfiltered.
  EXPECT_EQ(RowFilters(ExpectRoundTrip(kPng, picture), 6, kRowBytes),
            std::vector<int>(6, 0));

  // Filtered rows with alpha, and pictures where no filter pays.
  Frame translucent = testing::PhotoFrame(kWidth, 20);
  testing::SetPixel(translucent, 3, 3, 0x80402010);
  const Bytes with_alpha = ExpectRoundTrip(kFilteredPng, translucent);
  ASSERT_EQ(with_alpha[kColorType], 6);
  EXPECT_NE(RowFilters(with_alpha, 20, kWidth * 4), std::vector<int>(20, 0));
  ExpectRoundTrip(
      kFilteredPng,
      testing::NoiseFrame(kWidth, 20, 3, testing::NoiseAlpha::kRandom));
  ExpectRoundTrip(kFilteredPng, testing::TextFrame(512, 128, 6));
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
