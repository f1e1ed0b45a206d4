/*
 * Exercises the patch reader and writer on payloads from WritePatch and from the local Patch
 * helper. It checks that a whole-canvas patch decodes without a base and that a partial one is
 * drawn onto a copy of a base of the canvas size. It also checks that the frame's own quality caps
 * the requested one, and that malformed headers and empty rectangles raise the expected messages.
 */
#include "video/update_patch.h"

#include <gtest/gtest.h>

#include <string>

#include "base/byte_order.h"
#include "common/psnr.h"
#include "support/codec_harness.h"
#include "support/errors.h"
#include "video/jpeg_codec.h"

namespace solvanexus {
namespace {

using testing::ErrorOf;
using testing::PhotoFrame;

// Builds payloads by hand so that each header field can be made wrong on its own: five big-endian
// words (sequence, width, height, x, y), then the JPEG bytes. An empty jpeg gives the bare 20-byte
// header.
std::vector<uint8_t> Patch(uint32_t sequence, uint32_t width, uint32_t height,
                           uint32_t x, uint32_t y,
                           const std::vector<uint8_t>& jpeg) {
  std::vector<uint8_t> out;
  for (uint32_t v : {sequence, width, height, x, y}) AppendBigEndian32(out, v);
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  return out;
}

TEST(UpdatePatchTest, WholeCanvasNeedsNoBaseAndPartsAreAppliedToACopy) {
  const Frame host = PhotoFrame(200, 120, 3);
  const auto full = WritePatch(host, {0, 0, 200, 120}, 4, 100);
  const Frame first = ReadPatch(full, nullptr, 4);
  EXPECT_EQ(first.width, 200);
  EXPECT_TRUE(first.dirty.empty());
  EXPECT_EQ(first.encoded_bytes, full.size() - kPatchHeaderSize);
  EXPECT_GT(tools::Psnr(first, host), 35);

  const Frame next = PhotoFrame(200, 120, 9);
  const auto part = WritePatch(next, {16, 32, 64, 48}, 5, 100);
  const Frame before = first;
  const Frame second = ReadPatch(part, &first, 5);
  // The base passed in stays untouched; the patch lands on a separate frame.
  EXPECT_EQ(first.pixels, before.pixels);
  ASSERT_EQ(second.dirty.size(), 1u);
  // The TileRect {x, y, width, height} comes back as edges: 16 + 64 = 80 and 32 + 48 = 80.
  EXPECT_EQ(second.dirty[0], (BoxRect{16, 32, 80, 80}));
  EXPECT_TRUE(testing::SamePixels(second, first, {0, 0, 200, 32}));
  EXPECT_FALSE(testing::SamePixels(second, first, {16, 32, 64, 48}));

  // A partial patch needs a base of the canvas size: a null base and a 200 by 121 one fail alike.
  EXPECT_EQ(ErrorOf([&] { ReadPatch(part, nullptr, 5); }),
            "Patch needs matching base frame");
  const Frame other = PhotoFrame(200, 121, 1);
  EXPECT_EQ(ErrorOf([&] { ReadPatch(part, &other, 5); }),
            "Patch needs matching base frame");
}

TEST(UpdatePatchTest, QualityIsCappedByTheFrame) {
  Frame speed = PhotoFrame(160, 96, 2);
  speed.jpeg_quality = 60;
  const TileRect all{0, 0, 160, 96};
  // The frame's quality of 60 caps the request: asking for 100 gives the same bytes as asking for
  // 60, while 59 still differs.
  EXPECT_EQ(WritePatch(speed, all, 1, 100), WritePatch(speed, all, 1, 60));
  EXPECT_NE(WritePatch(speed, all, 1, 100), WritePatch(speed, all, 1, 59));
  EXPECT_EQ(speed.jpeg_quality, 60u);
}

TEST(UpdatePatchTest, RejectsMalformedPatches) {
  Frame small = PhotoFrame(64, 32, 1);
  small.jpeg_quality = 50;
  const std::vector<uint8_t> jpeg = EncodeJpeg(small);
  const Frame base = PhotoFrame(100, 50, 5);
  struct Case {
    std::string name;
    std::vector<uint8_t> payload;
    const char* message;
  };
  // The JPEG is 64 by 32 and the canvas 100 by 50, so x 37 gives 37 + 64 = 101 and y 19 gives 19 +
  // 32 = 51, both past the edge. A header with no JPEG bytes reports the sequence message.
  const Case cases[] = {
      {"20 bytes", Patch(1, 100, 50, 0, 0, {}), "Invalid update sequence"},
      {"sequence", Patch(2, 100, 50, 0, 0, jpeg), "Invalid update sequence"},
      {"width 3841", Patch(1, 3841, 50, 0, 0, jpeg), "Invalid patch canvas"},
      {"3840 x 2161", Patch(1, 3840, 2161, 0, 0, jpeg), "Invalid patch canvas"},
      {"x at width", Patch(1, 100, 50, 100, 0, jpeg), "Invalid patch canvas"},
      {"right edge", Patch(1, 100, 50, 37, 0, jpeg), "Patch exceeds canvas"},
      {"bottom edge", Patch(1, 100, 50, 0, 19, jpeg), "Patch exceeds canvas"},
      {"not a JPEG", Patch(1, 100, 50, 0, 0, {1, 2, 3, 4, 5}),
       "Invalid JPEG frame"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ReadPatch(c.payload, &base, 1); }), c.message)
        << c.name;
  }
  // The largest offsets that fit, 36 + 64 = 100 and 18 + 32 = 50, are accepted.
  EXPECT_EQ(ReadPatch(Patch(1, 100, 50, 36, 18, jpeg), &base, 1).dirty[0],
            (BoxRect{36, 18, 100, 50}));
}

TEST(UpdatePatchTest, WriterRejectsEmptyRectangles) {
  const Frame frame = PhotoFrame(32, 32, 1);
  // Zero width and negative height both count as empty.
  for (TileRect r : {TileRect{0, 0, 0, 5}, TileRect{3, 3, 5, -1}}) {
    EXPECT_EQ(ErrorOf([&] { WritePatch(frame, r, 1, 80); }), "Empty patch");
  }
}

}  // namespace
}  // namespace solvanexus
