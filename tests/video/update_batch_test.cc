/*
 * Tests the batch update format: reading batches, validating them and writing them from region
 * plans. `BatchBuilder` writes the wire layout by hand. The header is five big-endian 32-bit
 * words: sequence, width, height, keyframe flag and count. Each rectangle follows as six words (x,
 * y, width, height, codec, payload length) and then its payload. `ReadError` and `ReadOk` wrap
 * `ReadBatch` and check that the base frame's pixels are unchanged afterwards. The writer tests
 * derive plans through `ComputeDamage` and `PlanRegions`, and round-trip the payload through
 * `ReadBatch`.
 */
#include "video/update_batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/byte_order.h"
#include "common/psnr.h"
#include "support/codec_harness.h"
#include "support/errors.h"
#include "video/damage.h"
#include "video/jpeg_codec.h"
#include "video/palette_codec.h"
#include "video/update_patch.h"

namespace solvanexus {
namespace {

using testing::ColorCountFrame;
using testing::ErrorOf;
using testing::kBlack;
using testing::kWhite;
using testing::NoiseFrame;
using testing::Paste;
using testing::PhotoFrame;
using testing::SamePixels;
using testing::SolidFrame;
using testing::TextFrame;

// Hand-made batches for the reader's checks.
struct BatchBuilder {
  std::vector<uint8_t> bytes;
  BatchBuilder(uint32_t sequence, uint32_t width, uint32_t height,
               uint32_t keyframe, uint32_t count) {
    // The header is 5 words, 20 bytes, which is why a 19-byte batch is too short.
    for (uint32_t v : {sequence, width, height, keyframe, count}) {
      AppendBigEndian32(bytes, v);
    }
  }
  BatchBuilder& Add(TileRect r, uint32_t codec,
                    const std::vector<uint8_t>& payload) {
    // Each descriptor is 24 bytes, and the payload follows it directly.
    for (uint32_t v : {uint32_t(r.x), uint32_t(r.y), uint32_t(r.width),
                       uint32_t(r.height), codec, uint32_t(payload.size())}) {
      AppendBigEndian32(bytes, v);
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
  BatchBuilder& Fill(TileRect r, uint32_t colour = kWhite) {
    // A fill payload is three bytes, low byte first, with no alpha; e.g. 0xFF102030 is sent as
    // 0x30, 0x20, 0x10.
    return Add(r, kCodecFill,
               {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)});
  }
  // A copy payload is 8 bytes: source x, then source y.
  BatchBuilder& Copy(TileRect r, uint32_t sx, uint32_t sy) {
    std::vector<uint8_t> source;
    AppendBigEndian32(source, sx);
    AppendBigEndian32(source, sy);
    return Add(r, kCodecCopy, source);
  }
};

std::string ReadError(const std::vector<uint8_t>& payload,
                      const Frame* previous, uint32_t expected = 1) {
  // The snapshot is taken before reading, so a batch that fails part-way is also checked for
  // leaving the base alone; `Frame{}` stands in when there is no base.
  const Frame before = previous ? *previous : Frame{};
  const std::string error =
      ErrorOf([&] { ReadBatch(payload, previous, expected); });
  if (previous) {
    EXPECT_EQ(previous->pixels, before.pixels) << "base changed";
  }
  return error;
}

Frame ReadOk(const std::vector<uint8_t>& payload, const Frame* previous,
             uint32_t expected = 1) {
  const Frame before = previous ? *previous : Frame{};
  Frame frame = ReadBatch(payload, previous, expected);
  if (previous) {
    EXPECT_EQ(previous->pixels, before.pixels) << "base changed";
  }
  return frame;
}

TEST(ReadBatchTest, RejectsMalformedBatchesInCheckOrder) {
  const Frame base = SolidFrame(64, 32, kBlack);
  struct Case {
    std::string name;
    std::function<std::vector<uint8_t>()> payload;
    const char* message;
    bool with_base = true;
  };
  // Each case is rejected by the named check. Some pairs worth noting: a short header and an
  // oversized payload both report as a sequence error. 3841x1 fails on width, and 3840x2161 fails
  // on pixel count. The keyframe word must be 0 or 1, and the count must be 1..576.
  const std::vector<Case> cases = {
      {"19 bytes",
       [] {
         auto b = BatchBuilder(1, 64, 32, 1, 1).bytes;
         b.resize(19);
         return b;
       },
       "Invalid batch sequence"},
      {"sequence",
       [] {
         return BatchBuilder(3, 64, 32, 1, 1).Fill({0, 0, 64, 32}).bytes;
       },
       "Invalid batch sequence"},
      {"oversized",
       [] {
         auto b = BatchBuilder(1, 64, 32, 1, 1).bytes;
         b.resize(kMaxUpdatePayload + 1);
         return b;
       },
       "Invalid batch sequence"},
      {"canvas 3840x2161",
       [] { return BatchBuilder(1, 3840, 2161, 1, 1).bytes; },
       "Invalid batch canvas"},
      {"canvas 3841x1", [] { return BatchBuilder(1, 3841, 1, 1, 1).bytes; },
       "Invalid batch canvas"},
      {"width 0", [] { return BatchBuilder(1, 0, 32, 1, 1).bytes; },
       "Invalid batch canvas"},
      {"keyframe 2", [] { return BatchBuilder(1, 64, 32, 2, 1).bytes; },
       "Invalid batch canvas"},
      {"count 0", [] { return BatchBuilder(1, 64, 32, 1, 0).bytes; },
       "Invalid batch canvas"},
      {"count 577", [] { return BatchBuilder(1, 64, 32, 1, 577).bytes; },
       "Invalid batch canvas"},
      {"delta without base",
       [] {
         // This is the only case read with no base (`with_base` is false below).
         return BatchBuilder(1, 64, 32, 0, 1).Fill({0, 0, 1, 1}).bytes;
       },
       "Batch needs matching base", false},
      {"delta on other size",
       [] {
         return BatchBuilder(1, 64, 33, 0, 1).Fill({0, 0, 1, 1}).bytes;
       },
       "Batch needs matching base"},
      {"missing descriptor",
       [] {
         // The count promises two descriptors but only one follows.
         return BatchBuilder(1, 64, 32, 0, 2).Fill({0, 0, 1, 1}).bytes;
       },
       "Truncated batch descriptor"},
      {"x outside",
       [] {
         // x = 64 equals the width, and 60 + 5 = 65 passes it.
         return BatchBuilder(1, 64, 32, 0, 1).Fill({64, 0, 1, 1}).bytes;
       },
       "Invalid batch rectangle"},
      {"right edge",
       [] {
         return BatchBuilder(1, 64, 32, 0, 1).Fill({60, 0, 5, 1}).bytes;
       },
       "Invalid batch rectangle"},
      {"width 513",
       [] {
         // Both rects lie inside their canvases, yet a width of 513 and a height of 129 are
         // rejected.
         return BatchBuilder(1, 600, 32, 1, 1).Fill({0, 0, 513, 32}).bytes;
       },
       "Invalid batch rectangle"},
      {"height 129",
       [] {
         return BatchBuilder(1, 64, 200, 1, 1).Fill({0, 0, 64, 129}).bytes;
       },
       "Invalid batch rectangle"},
      {"codec 6",
       [] {
         // The other cases here are an unknown codec, an empty payload, and a length that runs one
         // byte past the end.
         return BatchBuilder(1, 64, 32, 0, 1).Add({0, 0, 1, 1}, 6, {1}).bytes;
       },
       "Invalid batch rectangle"},
      {"length 0",
       [] {
         return BatchBuilder(1, 64, 32, 0, 1).Add({0, 0, 1, 1}, 2, {}).bytes;
       },
       "Invalid batch rectangle"},
      {"length past end",
       [] {
         auto b = BatchBuilder(1, 64, 32, 0, 1).Fill({0, 0, 1, 1}).bytes;
         b.pop_back();
         return b;
       },
       "Invalid batch rectangle"},
      {"fill of 4 bytes",
       [] {
         // A fill payload must be exactly the three colour bytes.
         return BatchBuilder(1, 64, 32, 0, 1)
             .Add({0, 0, 1, 1}, kCodecFill, {1, 2, 3, 4})
             .bytes;
       },
       "Invalid fill descriptor"},
      {"oversized palette",
       [] {
         return BatchBuilder(1, 64, 32, 0, 1)
             .Add({0, 0, 2, 2}, kCodecPalette, std::vector<uint8_t>(777))
             .bytes;
       },
       "Oversized palette descriptor"},
      {"copy in keyframe",
       [] {
         // Both a copy inside a keyframe and a copy payload of 9 bytes instead of 8 get this
         // message, even though a base is given.
         return BatchBuilder(1, 64, 32, 1, 2)
             .Fill({0, 0, 32, 32})
             .Copy({32, 0, 32, 32}, 0, 0)
             .bytes;
       },
       "Copy requires a previous frame"},
      {"copy of 9 bytes",
       [] {
         return BatchBuilder(1, 64, 32, 0, 1)
             .Add({0, 0, 8, 8}, kCodecCopy, std::vector<uint8_t>(9))
             .bytes;
       },
       "Copy requires a previous frame"},
      {"copy source partly outside",
       [] {
         // 57 + 8 = 65 passes the width of 64, and y = 32 already starts below the last row.
         return BatchBuilder(1, 64, 32, 0, 1).Copy({0, 0, 8, 8}, 57, 0).bytes;
       },
       "Copy source outside canvas"},
      {"copy source beyond height",
       [] {
         return BatchBuilder(1, 64, 32, 0, 1).Copy({0, 0, 8, 8}, 0, 32).bytes;
       },
       "Copy source outside canvas"},
      {"one shared pixel",
       [] {
         // The first rect covers x and y 0..9 and the second starts at (9, 9), so exactly one
         // pixel is shared.
         return BatchBuilder(1, 64, 32, 0, 2)
             .Fill({0, 0, 10, 10})
             .Fill({9, 9, 5, 5})
             .bytes;
       },
       "Overlapping batch rectangles"},
      {"keyframe with a hole",
       [] {
         // The right half is one row short, leaving row 31 of x 32..63 uncovered, which a keyframe
         // may not do.
         return BatchBuilder(1, 64, 32, 1, 2)
             .Fill({0, 0, 32, 32})
             .Fill({32, 0, 32, 31})
             .bytes;
       },
       "Incomplete or oversized batch"},
      {"trailing byte",
       [] {
         auto b = BatchBuilder(1, 64, 32, 0, 1).Fill({0, 0, 1, 1}).bytes;
         b.push_back(0);
         return b;
       },
       "Incomplete or oversized batch"},
      {"bad palette passes its message through",
       [] {
         // The fill before it is valid, so the palette codec's own message reaches the caller
         // unchanged.
         return BatchBuilder(1, 64, 32, 0, 2)
             .Fill({0, 0, 1, 1})
             .Add({1, 0, 4, 4}, kCodecPalette, {1, 1})
             .bytes;
       },
       "Missing palette header"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadError(c.payload(), c.with_base ? &base : nullptr), c.message)
        << c.name;
  }
}

TEST(ReadBatchTest, AcceptsEdgeSharingRectanglesAndLargeSquareCanvas) {
  const Frame base = SolidFrame(64, 32, kBlack);
  // The rects meet at x = 10 without overlapping, and the expected sequence is 7 rather than the
  // default 1.
  const Frame frame = ReadOk(BatchBuilder(7, 64, 32, 0, 2)
                                 .Fill({0, 0, 10, 10}, 0xFF102030)
                                 .Fill({10, 0, 5, 10}, 0xFF405060)
                                 .bytes,
                             &base, 7);
  EXPECT_EQ(testing::GetPixel(frame, 9, 9), 0xFF102030u);
  EXPECT_EQ(testing::GetPixel(frame, 10, 9), 0xFF405060u);
  // The second rect covers x 10..14, so x = 15 keeps the black base.
  EXPECT_EQ(testing::GetPixel(frame, 15, 9), kBlack);
  // Dirty entries have exclusive ends: {10, 0, 5, 10} becomes {10, 0, 15, 10}.
  EXPECT_THAT(frame.dirty, ::testing::ElementsAre(BoxRect{0, 0, 10, 10},
                                                  BoxRect{10, 0, 15, 10}));

  // 2880 / 128 = 22.5, so there are 23 tiles per side, 23 * 23 = 529 in all, and the last one is
  // 64 pixels wide. 2880 * 2880 = 8294400 pixels, the same as 3840x2160.
  BatchBuilder square(1, 2880, 2880, 1, 529);
  for (int y = 0; y < 2880; y += 128) {
    for (int x = 0; x < 2880; x += 128) {
      square.Fill({x, y, std::min(128, 2880 - x), std::min(128, 2880 - y)});
    }
  }
  const Frame big = ReadOk(square.bytes, nullptr);
  EXPECT_EQ(big.width, 2880);
  // A keyframe leaves `dirty` empty, and `encoded_bytes` records the whole payload size.
  EXPECT_TRUE(big.dirty.empty());
  EXPECT_EQ(big.encoded_bytes, square.bytes.size());
  EXPECT_EQ(testing::GetPixel(big, 2879, 2879), kWhite);
}

TEST(ReadBatchTest, CopiesComeFromTheUnchangedBase) {
  Frame base = SolidFrame(300, 40, kWhite);
  Paste(base, 0, 0, TextFrame(300, 40, 0, 5));
  // Shift a block right by one pixel: source and destination overlap, and a
  // second rectangle is copied from where the first one wrote.
  const Frame frame = ReadOk(BatchBuilder(1, 300, 40, 0, 2)
                                 .Copy({1, 0, 200, 40}, 0, 0)
                                 .Copy({201, 0, 50, 40}, 150, 0)
                                 .bytes,
                             &base);
  // The second copy reads x 150..199, which the first copy has already written to (x 1..200).
  // Matching the base proves both read the base, not the frame being built.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      ASSERT_EQ(testing::GetPixel(frame, x + 1, y),
                testing::GetPixel(base, x, y));
    }
    for (int x = 0; x < 50; ++x) {
      ASSERT_EQ(testing::GetPixel(frame, 201 + x, y),
                testing::GetPixel(base, 150 + x, y));
    }
  }
}

TEST(WriteBatchTest, SwappedHalvesTravelAsTwoEightByteCopies) {
  Frame previous = SolidFrame(256, 128, kWhite);
  Paste(previous, 0, 0, TextFrame(128, 128, 0, 1));
  FillRect(previous, {128, 0, 128, 128}, 0xFF336699);
  Paste(previous, 128, 0, TextFrame(128, 128, 0, 2));
  Frame current = previous;
  // Each half is 128 pixels, i.e. 512 bytes, so this swaps the left and right halves of every row.
  for (int y = 0; y < 128; ++y) {
    std::memcpy(current.row(y), previous.row(y) + 512, 512);
    std::memcpy(current.row(y) + 512, previous.row(y), 512);
  }
  // Each candidate pairs a destination half with the source position of the other half.
  const MoveCandidate moves[] = {{{0, 0, 128, 128}, 128, 0},
                                 {{128, 0, 256, 128}, 0, 0}};
  const auto plan =
      PlanRegions(current, ComputeDamage(current, &previous, false, {}), false,
                  &previous, moves, true);
  const auto payload = WriteBatch(current, plan, 5, false, 92);
  // 20 header bytes + 2 * (24 + 8) for the two copies gives 84.
  EXPECT_EQ(payload.size(), 84u);
  const Frame frame = ReadOk(payload, &previous, 5);
  EXPECT_EQ(frame.pixels, current.pixels);
}

// Host and Viewer in step: each capture is planned against the Viewer's
// last frame and must be rebuilt exactly (no lossy content here).
TEST(WriteBatchTest, LosslessUpdatesRebuildTheHostPictureExactly) {
  // Sizes one past 128 and 256 leave a one-pixel column and row at the edges, each filled with its
  // own colour.
  Frame host = SolidFrame(129, 257, kWhite);
  Paste(host, 0, 0, TextFrame(129, 257, 0, 9));
  FillRect(host, {128, 0, 1, 257}, 0xFF0000FF);
  FillRect(host, {0, 256, 129, 1}, 0xFF00FF00);
  auto plan = PlanRegions(host, ComputeDamage(host, nullptr, false, {}), true,
                          nullptr, {}, true);
  Frame viewer = ReadOk(WriteBatch(host, plan, 1, true, 92), nullptr, 1);
  EXPECT_EQ(viewer.pixels, host.pixels);

  // A delta with a few edits in different tiles.
  Frame next = host;
  FillRect(next, {3, 3, 20, 5}, 0xFF00AA00);
  Paste(next, 60, 140, TextFrame(60, 40, 0, 4));
  FillRect(next, {128, 200, 1, 57}, kBlack);
  // Damage is taken against the Viewer's decoded frame, which is what the delta is applied to.
  const auto damage = ComputeDamage(next, &viewer, false, {});
  plan = PlanRegions(next, damage, false, &viewer, {}, true);
  const Frame updated =
      ReadOk(WriteBatch(next, plan, 2, false, 92), &viewer, 2);
  EXPECT_EQ(updated.pixels, next.pixels);
  // The dirty list follows the plan one for one and in order, each `TileRect` turned into an
  // exclusive-end box.
  ASSERT_EQ(updated.dirty.size(), plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    const TileRect& r = plan[i].rect;
    EXPECT_EQ(updated.dirty[i],
              (BoxRect{r.x, r.y, r.x + r.width, r.y + r.height}));
  }
}

TEST(WriteBatchTest, ScrolledPageIsRebuiltWithCopiesAndAnExposedEdge) {
  Frame previous = SolidFrame(600, 400, kWhite);
  Paste(previous, 0, 0, TextFrame(600, 400, 0, 21));
  Frame current = SolidFrame(600, 400, kWhite);
  // The page moves up by 7 rows, and new text fills the bottom 7 rows.
  for (int y = 0; y < 400 - 7; ++y) {
    std::memcpy(current.row(y), previous.row(y + 7), 600 * 4);
  }
  Paste(current, 0, 393, TextFrame(600, 7, 0, 22));
  const auto plan =
      PlanRegions(current, ComputeDamage(current, &previous, false, {}), false,
                  &previous, {}, true);
  const auto payload = WriteBatch(current, plan, 1, false, 92);
  const Frame frame = ReadOk(payload, &previous);
  EXPECT_EQ(frame.pixels, current.pixels);
  int copies = 0;
  for (const PlannedRegion& r : plan) copies += r.copy;
  EXPECT_GT(copies, 0);
}

TEST(WriteBatchTest, TextTravelsLosslesslyAndPhotosAsJpeg) {
  Frame previous = SolidFrame(640, 256, kWhite);
  Frame current = previous;
  Paste(current, 8, 8, TextFrame(200, 100, 3, 2));
  Paste(current, 300, 130, PhotoFrame(300, 120, 4));
  const auto plan =
      PlanRegions(current, ComputeDamage(current, &previous, false, {}), false,
                  &previous, {}, true);
  const auto payload = WriteBatch(current, plan, 1, false, 90);
  const Frame frame = ReadOk(payload, &previous);
  // The text rect must be exact; the photo must differ, since it went lossy, but stay above 30 dB
  // PSNR.
  EXPECT_TRUE(SamePixels(frame, current, {8, 8, 200, 100}));
  const TileRect photo{300, 130, 300, 120};
  EXPECT_FALSE(SamePixels(frame, current, photo));
  Frame received = SolidFrame(300, 120, kWhite);
  // Cuts out the photo region: x 300 starts at byte 300 * 4 of each row.
  for (int y = 0; y < 120; ++y) {
    std::memcpy(received.row(y), frame.row(130 + y) + 300 * 4, 300 * 4);
  }
  EXPECT_GT(tools::Psnr(received, PhotoFrame(300, 120, 4)), 30);
  // `ValidateBatch` reports the layout, so the codec of each rectangle can be counted.
  const BatchLayout layout = ValidateBatch(payload, &previous, 1);
  int jpeg = 0;
  for (const BatchRectangle& r : layout.rectangles)
    jpeg += r.codec == kCodecJpeg;
  EXPECT_GT(jpeg, 0);
}

TEST(WriteBatchTest, PresetQualityIsACeiling) {
  Frame frame = PhotoFrame(256, 128, 7);
  // With the frame's quality at 60, writing at 100 and at 80 gives identical bytes, while 50 lies
  // below the ceiling and changes the output.
  frame.jpeg_quality = 60;
  const auto plan = PlanRegions(frame, ComputeDamage(frame, nullptr, true, {}),
                                true, nullptr, {}, false);
  ASSERT_FALSE(plan[0].lossless);
  EXPECT_EQ(WriteBatch(frame, plan, 1, true, 100),
            WriteBatch(frame, plan, 1, true, 80));
  EXPECT_NE(WriteBatch(frame, plan, 1, true, 100),
            WriteBatch(frame, plan, 1, true, 50));
}

TEST(WriteBatchTest, DistinctPixelRowTravelsAsOnePngRegion) {
  Frame frame = ColorCountFrame(512, 1, 512);
  const auto plan = PlanRegions(frame, ComputeDamage(frame, nullptr, true, {}),
                                true, nullptr, {}, false);
  // The expected layout is one PNG rectangle that rebuilds the row exactly.
  const auto payload = WriteBatch(frame, plan, 1, true, 92);
  const BatchLayout layout = ValidateBatch(payload, nullptr, 1);
  ASSERT_EQ(layout.rectangles.size(), 1u);
  EXPECT_EQ(layout.rectangles[0].codec, kCodecPng);
  EXPECT_EQ(ReadOk(payload, nullptr).pixels, frame.pixels);
}

TEST(WriteBatchTest, FarApartEditsCostLessThanTheirBoundingPatch) {
  const Frame previous = PhotoFrame(1024, 768, 1);
  Frame current = previous;
  FillRect(current, {10, 10, 40, 12}, kBlack);
  FillRect(current, {950, 700, 30, 20}, kWhite);
  const auto plan =
      PlanRegions(current, ComputeDamage(current, &previous, false, {}), false,
                  &previous, {}, true);
  const auto batch = WriteBatch(current, plan, 1, false, 80);
  const auto patch =
      WritePatch(current, ChangedBounds(current, &previous, false), 1, 80);
  // The changed bounds span from (10, 10) to (980, 720) of the photo; the two small regions must
  // cost under a tenth of that patch.
  EXPECT_LT(batch.size() * 10, patch.size());
}

TEST(WriteBatchTest, ReturnsNothingBeyondThePacketLimit) {
  const Frame noise = NoiseFrame(2048, 1536, 3);
  auto plan = PlanRegions(noise, ComputeDamage(noise, nullptr, true, {}), true,
                          nullptr, {}, false);
  // Forcing noise to be lossless makes the batch too large, and `WriteBatch` returns an empty
  // payload rather than throwing.
  for (PlannedRegion& region : plan) region.lossless = true;  // PNG of noise.
  EXPECT_TRUE(WriteBatch(noise, plan, 1, true, 92).empty());
}

TEST(ReadBatchTest, CodecErrorsPassThroughAndLeaveTheBaseAlone) {
  const Frame base = SolidFrame(64, 32, kBlack);
  Frame picture = PhotoFrame(16, 8, 1);
  const auto jpeg = EncodeJpeg(picture);
  // A 16x8 JPEG declared as 16x16 fails inside the codec. Next, JPEG bytes labelled as PNG fail
  // after a valid first rect; in both cases the base is checked unchanged.
  EXPECT_EQ(ReadError(BatchBuilder(1, 64, 32, 0, 1)
                          .Add({0, 0, 16, 16}, kCodecJpeg, jpeg)
                          .bytes,
                      &base),
            "JPEG region dimensions mismatch");
  EXPECT_EQ(ReadError(BatchBuilder(1, 64, 32, 0, 2)
                          .Add({0, 0, 16, 8}, kCodecJpeg, jpeg)
                          .Add({16, 0, 16, 8}, kCodecPng, jpeg)
                          .bytes,
                      &base),
            "Invalid PNG region header");
}

TEST(WriteBatchTest, RejectsEmptyAndOverlongPlans) {
  const Frame frame = SolidFrame(64, 64, kWhite);
  // 577 is one more than the largest count `ReadBatch` accepts; an empty plan is rejected with the
  // same message.
  const std::vector<PlannedRegion> too_many(577, {{0, 0, 1, 1}, true});
  for (std::span<const PlannedRegion> plan :
       {std::span<const PlannedRegion>(),
        std::span<const PlannedRegion>(too_many)}) {
    EXPECT_EQ(ErrorOf([&] { WriteBatch(frame, plan, 1, true, 92); }),
              "Invalid region plan");
  }
}

}  // namespace
}  // namespace solvanexus
