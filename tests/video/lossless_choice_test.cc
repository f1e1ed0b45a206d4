#include "video/lossless_choice.h"

#include <gtest/gtest.h>

#include "support/frames.h"
#include "video/palette_codec.h"
#include "video/png_codec.h"
#include "video/update_batch.h"

namespace solvanexus {
namespace {

using testing::SetPixel;
using testing::SolidFrame;

// 256 grey columns: a palette needs its whole table, PNG's row filter turns
// the ramp into repeats.
Frame GreyRamp() {
  Frame ramp = SolidFrame(256, 16);
  for (int y = 0; y < ramp.height; ++y) {
    for (int x = 0; x < ramp.width; ++x) {
      SetPixel(ramp, x, y, 0xFF000000u | static_cast<uint32_t>(x) * 0x010101u);
    }
  }
  return ramp;
}

TEST(LosslessChoiceTest, TakesFillThenSmallPaletteThenTheCheaperCodec) {
  struct Case {
    const char* name;
    Frame region;
    uint32_t codec;
  };
  const Case cases[] = {
      {"one colour", SolidFrame(512, 128), kCodecFill},
      {"palette of at most 128 bytes", testing::TextFrame(16, 16),
       kCodecPalette},
      {"palette cheaper than PNG", testing::TextFrame(256, 64, 3),
       kCodecPalette},
      {"PNG cheaper than palette", GreyRamp(), kCodecPng},
      {"over 256 colours", testing::PhotoFrame(64, 64), kCodecPng},
      {"translucent", SolidFrame(8, 8, 0x80336699), kCodecPng},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EncodedRegion chosen = ChooseLossless(c.region);
    ASSERT_EQ(chosen.codec, c.codec);
    const std::vector<uint8_t> png = EncodePng(c.region);
    const PaletteEncoding palette = EncodePalette(c.region);
    if (c.codec == kCodecPng) {
      EXPECT_EQ(chosen.payload, png);
      // Only a palette that is not cheaper loses.
      if (palette.codec == kCodecPalette) {
        EXPECT_LE(png.size(), palette.payload.size());
      }
      continue;
    }
    EXPECT_EQ(chosen.payload, palette.payload);
    if (c.codec == kCodecPalette && chosen.payload.size() > 128) {
      EXPECT_LT(chosen.payload.size(), png.size());
    }
  }
}

// The thorough effort tries PNG row filters where colours are many: a
// smooth picture travels as the filtered PNG, smaller than the fast choice.
TEST(LosslessChoiceTest, ThoroughEffortTriesRowFiltersOnManyColours) {
  const Frame photo = testing::PhotoFrame(128, 64);
  const EncodedRegion thorough =
      ChooseLossless(photo, DeflateEffort::kThorough);
  ASSERT_EQ(thorough.codec, kCodecPng);
  EXPECT_EQ(thorough.payload, EncodePng(photo, DeflateEffort::kThorough,
                                        PngRows::kFilteredWhenSmaller));
  EXPECT_LT(thorough.payload.size(),
            EncodePng(photo, DeflateEffort::kThorough).size());
}

}  // namespace
}  // namespace solvanexus
