/*
 * Tests the compact palette codec. EncodePalette picks a three-byte fill for one colour, a palette
 * payload for up to 256 opaque colours, or codec 0 with no payload. DecodePalette reads a payload
 * back at the codec the encoder chose. A palette payload holds a 4-byte header (colour count minus
 * one, bits per index, a compressed flag and a zero byte), then 3 bytes per colour, then the
 * packed row indices, which may be wrapped in an MSZIP buffer. PalettePayload and
 * CompressedIndices build payloads by hand so each decoder check can be hit on its own. The last
 * tests check that failures leave the decoder usable and that threads keep separate state.
 */
#include "video/palette_codec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/codec_harness.h"
#include "support/errors.h"
#include "video/mszip.h"
#include "video/png_codec.h"

namespace solvanexus {
namespace {

using testing::Bytes;
using testing::ErrorOf;
using testing::ExpectRoundTrip;

// Returns only the payload; the kPalette decoder works out the codec again from the payload's
// length.
Bytes EncodeCompact(const Frame& region) {
  return EncodePalette(region).payload;
}

// Fill and palette payloads decode at the codec the encoder chose.
const testing::Codec kPalette = {
    EncodeCompact, [](std::span<const uint8_t> payload, int width, int height) {
      // A fill is exactly three bytes, and the encoder's palette payloads are always longer, so
      // the length alone tells the two apart here.
      const uint32_t codec = payload.size() == 3 ? kCodecFill : kCodecPalette;
      return DecodePalette(payload, width, height, codec);
    }};

// Header, table of `colors` grey colours and the given index data.
Bytes PalettePayload(int colors, int bits, const Bytes& index_data,
                     uint8_t compressed = 0) {
  // The count is stored minus one so that 256 fits in a byte. It is followed by the bit width, the
  // compressed flag and a zero.
  Bytes payload = {uint8_t(colors - 1), uint8_t(bits), compressed, 0};
  // Entry i is the grey (i, i, i), three bytes each.
  for (int i = 0; i < colors; ++i) payload.insert(payload.end(), 3, uint8_t(i));
  payload.insert(payload.end(), index_data.begin(), index_data.end());
  return payload;
}

TEST(PaletteCodecTest, OneColourIsAThreeByteFill) {
  Frame region = testing::SolidFrame(37, 5, 0xFF112233);
  const PaletteEncoding encoding = EncodePalette(region);
  EXPECT_EQ(encoding.codec, kCodecFill);
  // The fill stores the colour's low three bytes, lowest first: 0xFF112233 gives 33 22 11, and the
  // top byte is not kept.
  EXPECT_EQ(encoding.payload, (Bytes{0x33, 0x22, 0x11}));
  ExpectRoundTrip(kPalette, region);
}

TEST(PaletteCodecTest, BitsPerIndexFollowTheColourCount) {
  const struct {
    int colors, bits;
  } cases[] = {{2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8}};
  // Bits per index is the smallest of 1, 2, 4 or 8 that holds the count: 3 colours need 2 bits, 5
  // need 4 and 17 need 8.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colors);
    const Frame region = testing::ColorCountFrame(61, 9, c.colors);
    const PaletteEncoding encoding = EncodePalette(region);
    ASSERT_EQ(encoding.codec, kCodecPalette);
    // The first header byte is the count minus one, so 256 colours are stored as 255.
    EXPECT_EQ(encoding.payload[0], c.colors - 1);
    EXPECT_EQ(encoding.payload[1], c.bits);
    EXPECT_EQ(encoding.payload[3], 0);
    ExpectRoundTrip(kPalette, region);
  }
}

TEST(PaletteCodecTest, ColoursAreNumberedInOrderOfFirstAppearance) {
  Frame region = testing::SolidFrame(2, 2, 0xFF0000FF);
  testing::SetPixel(region, 1, 0, 0xFF00FF00);
  testing::SetPixel(region, 0, 1, 0xFFFF0000);
  // Each table entry is stored low byte first. At 2 bits, a 2-pixel row fits in one byte, filled
  // from the most significant bits: indices 0 1 give 0x10, and 2 0 give 0x80.
  const Bytes expected = {2,    2,   0, 0,                       // header
                          0xFF, 0,   0, 0, 0xFF, 0, 0, 0, 0xFF,  // table
                          0x10, 0x80};  // rows: indices 0 1, then 2 0
  EXPECT_EQ(EncodePalette(region).payload, expected);
}

TEST(PaletteCodecTest, TextIsCompressedWhenThatHelps) {
  const Frame region = testing::TextFrame(512, 128);
  const PaletteEncoding encoding = EncodePalette(region);
  ASSERT_EQ(encoding.codec, kCodecPalette);
  EXPECT_EQ(encoding.payload[1], 1);
  EXPECT_EQ(encoding.payload[2], 1);
  // The compressed payload must be smaller than the header, the two-entry table and the raw 1-bit
  // rows together: 4 + 6 + 64 x 128 bytes.
  EXPECT_LT(encoding.payload.size(), 4 + 6 + 512 / 8 * 128);
  ExpectRoundTrip(kPalette, region);
}

TEST(PaletteCodecTest, TwoColourTextIsSmallerThanPng) {
  const Frame region = testing::TextFrame(200, 40);
  const Bytes palette = ExpectRoundTrip(kPalette, region);
  EXPECT_EQ(palette[1], 1);
  EXPECT_LT(palette.size(), EncodePng(region).size());
}

TEST(PaletteCodecTest, SmallPackedDataStaysUncompressed) {
  // 2 colours, 8 x 63 pixels: 63 packed bytes, below the 64-byte threshold.
  const Frame region = testing::TextFrame(8, 63);
  const Bytes payload = EncodeCompact(region);
  EXPECT_EQ(payload[2], 0);
  // 4 header bytes, a 6-byte table, then the 63 packed bytes as they are.
  EXPECT_EQ(payload.size(), 4 + 6 + 63);
}

TEST(PaletteCodecTest, OddWidthRowsEndInZeroPadding) {
  Frame region = testing::SolidFrame(3, 2, 0xFF000000);
  testing::SetPixel(region, 2, 0, 0xFFFFFFFF);
  testing::SetPixel(region, 2, 1, 0xFFFFFFFF);
  const Bytes payload = ExpectRoundTrip(kPalette, region);
  // Three pixels at 1 bit fit in one byte per row. Indices 0 0 1 give 0x20, with the five low bits
  // left zero.
  EXPECT_EQ(Bytes(payload.begin() + 10, payload.end()), (Bytes{0x20, 0x20}));
}

TEST(PaletteCodecTest, RegionsThatCannotBePaletteCoded) {
  Frame translucent = testing::TextFrame(40, 20);
  // One pixel with alpha 0xFE is enough to rule the whole region out.
  testing::SetPixel(translucent, 39, 19, 0xFE202020);
  Frame many = testing::ColorCountFrame(40, 20, 257);
  for (const Frame* region : {&translucent, &many}) {
    const PaletteEncoding encoding = EncodePalette(*region);
    // A region that cannot be palette coded gets codec 0 and an empty payload.
    EXPECT_EQ(encoding.codec, 0u);
    EXPECT_TRUE(encoding.payload.empty());
  }
}

TEST(PaletteCodecTest, EncoderRejectsRegionsOutsideTheLimits) {
  Frame wrong_buffer = testing::SolidFrame(4, 4);
  wrong_buffer.pixels.pop_back();
  Frame empty = testing::SolidFrame(1, 1);
  empty.width = 0;
  empty.pixels.clear();
  // 513 x 1 and 1 x 129 are each one past the 512 x 128 size that the final check shows is
  // accepted.
  for (const Frame& region :
       {testing::SolidFrame(513, 1), testing::SolidFrame(1, 129), empty,
        wrong_buffer}) {
    EXPECT_EQ(ErrorOf([&] { EncodePalette(region); }),
              "Invalid palette source");
  }
  EXPECT_EQ(EncodePalette(testing::SolidFrame(512, 128)).codec, kCodecFill);
}

Bytes CompressedIndices(const Bytes& packed) {
  Bytes out;
  EXPECT_TRUE(WriteMszipBuffer(packed, out));
  return out;
}

TEST(PaletteCodecTest, DecoderRejectsMalformedPayloads) {
  // 2 colours at 1 bit on an 8 x 2 rectangle: 2 packed bytes.
  const Bytes good = PalettePayload(2, 1, {0xA5, 0x5A});
  ASSERT_NO_THROW(DecodePalette(good, 8, 2, kCodecPalette));
  const struct {
    const char* name;
    Bytes payload;
    int width, height;
    uint32_t codec;
    const char* message;
  } cases[] = {
      {"zero width", good, 0, 2, kCodecPalette, "Invalid compact canvas"},
      {"wide", good, 513, 2, kCodecPalette, "Invalid compact canvas"},
      {"tall", good, 8, 129, kCodecPalette, "Invalid compact canvas"},
      {"codec", good, 8, 2, 3, "Invalid compact codec"},
      {"fill of 4", {1, 2, 3, 4}, 8, 2, kCodecFill, "Invalid fill length"},
      {"fill of 2", {1, 2}, 8, 2, kCodecFill, "Invalid fill length"},
      {"no header", {1, 1, 0}, 8, 2, kCodecPalette, "Missing palette header"},
      {"one colour", PalettePayload(1, 1, {0, 0}), 8, 2, kCodecPalette,
       "Invalid palette metadata"},
      {"bits", PalettePayload(2, 2, {0, 0, 0, 0}), 8, 2, kCodecPalette,
       "Invalid palette metadata"},
      {"flag", PalettePayload(2, 1, {0, 0}, 2), 8, 2, kCodecPalette,
       "Invalid palette metadata"},
      {"reserved",
       {1, 1, 0, 1, 0, 0, 0, 9, 9, 9, 0, 0},
       8,
       2,
       kCodecPalette,
       "Invalid palette metadata"},
      {"no index data", PalettePayload(2, 1, {}), 8, 2, kCodecPalette,
       "Invalid palette payload size"},
      {"short table",
       {1, 1, 0, 0, 1, 2, 3, 4},
       8,
       2,
       kCodecPalette,
       "Invalid palette payload size"},
      {"long index data", PalettePayload(2, 1, {0, 0, 0}), 8, 2, kCodecPalette,
       "Invalid palette payload size"},
      {"short index data", PalettePayload(2, 1, {0}), 8, 2, kCodecPalette,
       "Invalid packed index length"},
      {"not mszip", PalettePayload(2, 1, {0, 0}, 1), 8, 2, kCodecPalette,
       "Invalid compressed palette"},
      {"padding", PalettePayload(2, 1, {0x20, 0x01}), 7, 2, kCodecPalette,
       "Invalid palette padding"},
      {"index", PalettePayload(3, 2, {0x00, 0x0C}), 4, 2, kCodecPalette,
       "Palette index outside table"},
      {"index of 17", PalettePayload(17, 8, {16, 17}), 2, 1, kCodecPalette,
       "Palette index outside table"},
      // 70 x 8 pixels at 1 bit pack into 72 bytes, exactly.
      {"inflates to more",
       PalettePayload(2, 1, CompressedIndices(Bytes(73)), 1), 70, 8,
       kCodecPalette, "Invalid compressed palette"},
      {"inflates to less",
       PalettePayload(2, 1, CompressedIndices(Bytes(71)), 1), 70, 8,
       kCodecPalette, "Invalid compressed palette"},
      {"compressed padding",
       PalettePayload(2, 1, CompressedIndices(Bytes(9 * 8, 0x01)), 1), 71, 8,
       kCodecPalette, "Invalid palette padding"},
  };
  // Each payload must fail with its own message. In "padding", a 7-pixel row leaves its lowest bit
  // spare and 0x01 sets it. In "index", 0x0C puts index 3 into a table of 3 colours. In
  // "compressed padding", rows of 71 pixels take 9 bytes, and 0x01 sets the spare bit of each
  // row's ninth byte.
  for (const auto& c : cases) {
    EXPECT_EQ(
        ErrorOf([&] { DecodePalette(c.payload, c.width, c.height, c.codec); }),
        c.message)
        << c.name;
  }
}

TEST(PaletteCodecTest, CorruptedCompressedBlockIsRejected) {
  const Bytes payload = EncodeCompact(testing::TextFrame(256, 64));
  // The 256 x 64 text must encode compressed, or the offsets below would not fall inside an MSZIP
  // buffer.
  ASSERT_EQ(payload[2], 1);
  // Palette header and table (10 bytes), MSZIP header (24), block size (4),
  // "CK", then the deflate data.
  constexpr size_t kDeflateStart = 10 + 24 + 4 + 2;
  Bytes bad_type = payload;
  bad_type[kDeflateStart] |= 0x06;  // Reserved deflate block type.
  Bytes cut = payload;
  cut.pop_back();
  // Keep the block size (little-endian at 34) consistent with the cut.
  uint32_t block_size;
  // The block length is read, reduced by one and written back in place, so the framing matches the
  // shortened payload.
  std::memcpy(&block_size, &cut[34], 4);
  block_size -= 1;
  std::memcpy(&cut[34], &block_size, 4);
  // A bad block type and data that ends early must both give the same compressed-palette error.
  for (const Bytes& corrupt : {bad_type, cut}) {
    EXPECT_EQ(ErrorOf([&] { DecodePalette(corrupt, 256, 64, kCodecPalette); }),
              "Invalid compressed palette");
  }
}

TEST(PaletteCodecTest, StateRecoversAfterFailuresAndNeverMixesRegions) {
  const Frame text = testing::TextFrame(300, 100, 6);
  const Frame colors = testing::ColorCountFrame(300, 100, 200);
  Bytes corrupt = EncodeCompact(text);
  // Flipping every bit of the last byte corrupts the end of the index data.
  corrupt.back() ^= 0xFF;
  // Each round fails on purpose first, then checks exact round trips of 2-colour text and a
  // 200-colour region, so no table or buffer left from an earlier decode can leak into a later
  // one.
  for (int round = 0; round < 3; ++round) {
    ErrorOf([&] { DecodePalette(corrupt, 300, 100, kCodecPalette); });
    ExpectRoundTrip(kPalette, text);
    ExpectRoundTrip(kPalette, colors);
  }
}

TEST(PaletteCodecTest, ThreadsKeepTheirOwnState) {
  // Frame i on thread t depends on both t and i, so each thread codes content of its own.
  testing::ExpectRoundTripsOnFourThreads(kPalette, 20, [](int t, int i) {
    return testing::TextFrame(128, 64, t * 3, t + i);
  });
}

}  // namespace
}  // namespace solvanexus
