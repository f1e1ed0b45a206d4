#include "video/update_encoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "base/clock.h"
#include "support/codec_harness.h"
#include "support/errors.h"
#include "support/frames.h"
#include "video/damage.h"
#include "video/update_batch.h"
#include "video/update_decoder.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using testing::ErrorOf;
using testing::GetPixel;
using testing::TextFrame;

FramePtr Share(Frame frame) {
  return std::make_shared<const Frame>(std::move(frame));
}

// A Host encoder and a Viewer decoder passing each payload along, as a
// session does.
class UpdateCodecTest : public ::testing::Test {
 protected:
  EncodedUpdate SendAndCheck(const FramePtr& frame) {
    EncodedUpdate update = encoder_.Encode(frame);
    if (update.payload.empty()) return update;
    const FramePtr shown = decoder_.Decode(update.kind, update.payload);
    EXPECT_EQ(shown, decoder_.frame());
    EXPECT_EQ(shown->pixels, frame->pixels);  // Text pictures are lossless.
    return update;
  }

  ManualClock time_;
  UpdateEncoder encoder_;
  UpdateDecoder decoder_{time_.clock()};
};

TEST_F(UpdateCodecTest, KeyframeThenDeltasWithGrowingSequence) {
  Frame picture = TextFrame(300, 200);
  const EncodedUpdate first = SendAndCheck(Share(picture));
  EXPECT_EQ(first.kind, UpdateKind::kBatch);
  EXPECT_TRUE(first.keyframe);
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(decoder_.frame()->frame_number, 1u);

  // Nothing changed: nothing to send, the sequence stays.
  EXPECT_TRUE(encoder_.Encode(Share(picture)).payload.empty());
  EXPECT_EQ(encoder_.sequence(), 1u);

  FillRect(picture, {10, 20, 30, 12}, 0xFF000000);
  time_.Advance(5ms);
  const EncodedUpdate delta = SendAndCheck(Share(picture));
  EXPECT_FALSE(delta.keyframe);
  EXPECT_EQ(delta.sequence, 2u);
  EXPECT_LT(delta.payload.size(), first.payload.size());
  EXPECT_EQ(decoder_.frame()->frame_number, 2u);
  EXPECT_EQ(decoder_.frame()->received_us,
            std::chrono::duration_cast<std::chrono::microseconds>(
                time_.Now().time_since_epoch())
                .count());
  EXPECT_FALSE(decoder_.frame()->dirty.empty());
}

TEST_F(UpdateCodecTest, KeyframeOnRequestAndOnResize) {
  SendAndCheck(Share(TextFrame(300, 200)));
  encoder_.RequestKeyframe();
  EXPECT_TRUE(SendAndCheck(Share(TextFrame(300, 200))).keyframe);
  EXPECT_FALSE(SendAndCheck(Share(TextFrame(300, 200, 0, 2))).keyframe);
  EXPECT_TRUE(SendAndCheck(Share(TextFrame(200, 300))).keyframe);
  EXPECT_EQ(encoder_.sequence(), 4u);
}

TEST_F(UpdateCodecTest, DecoderRejectsAnUpdateOutOfSequence) {
  encoder_.Encode(Share(TextFrame(300, 200)));
  const EncodedUpdate second =
      encoder_.Encode(Share(TextFrame(300, 200, 0, 2)));
  EXPECT_EQ(ErrorOf([&] { decoder_.Decode(second.kind, second.payload); }),
            "Invalid batch sequence");
  EXPECT_EQ(decoder_.frame(), nullptr);
  EXPECT_EQ(decoder_.sequence(), 0u);
}

TEST_F(UpdateCodecTest, SessionStepsCommitOnlyWhatWasSent) {
  Frame picture = TextFrame(600, 300);
  SendAndCheck(Share(picture));
  FillRect(picture, {10, 10, 20, 20}, 0xFF0000FF);
  FillRect(picture, {400, 200, 30, 30}, 0xFF00FF00);
  const FramePtr changed = Share(picture);

  // A refused update: found and coded, never committed.
  UpdateDamage damage = encoder_.FindDamage(*changed);
  ASSERT_EQ(damage.rects.size(), 2u);
  EXPECT_FALSE(damage.keyframe);
  EXPECT_EQ(encoder_.EncodeDamage(*changed, damage).sequence, 2u);
  EXPECT_EQ(encoder_.sequence(), 1u);

  // The capture says nothing changed; hints away from the change hide it;
  // a refresh is a keyframe.
  EXPECT_TRUE(encoder_.FindDamage(*changed, {.unchanged = true}).empty());
  const BoxRect elsewhere{200, 0, 300, 100};
  EXPECT_TRUE(
      encoder_.FindDamage(*changed, {.hints = {&elsewhere, 1}}).empty());
  EXPECT_TRUE(encoder_.FindDamage(*changed, {.refresh = true}).keyframe);

  // The input echo: only the first region goes and only it is committed.
  damage.rects.resize(1);
  damage.bounds = damage.rects[0];
  damage.partial = true;
  const EncodedUpdate echo = encoder_.EncodeDamage(*changed, damage);
  encoder_.Commit(changed, echo);
  ASSERT_EQ(echo.partial, damage.bounds);
  const FramePtr shown = decoder_.Decode(echo.kind, echo.payload);
  EXPECT_EQ(shown->pixels, encoder_.reference()->pixels);
  EXPECT_EQ(GetPixel(*shown, 15, 15), 0xFF0000FFu);
  EXPECT_NE(GetPixel(*shown, 410, 210), 0xFF00FF00u);

  // The rest follows as a normal update against the committed part.
  const EncodedUpdate rest = SendAndCheck(changed);
  EXPECT_EQ(rest.sequence, 3u);
  EXPECT_EQ(encoder_.reference(), changed);
}

TEST(UpdateEncoderTest, WithoutBatchesEveryUpdateIsAPatchOfTheChangedBounds) {
  UpdateEncoder encoder({.batches = false});
  UpdateDecoder decoder;
  Frame picture = TextFrame(300, 200);
  const EncodedUpdate first = encoder.Encode(Share(picture));
  EXPECT_EQ(first.kind, UpdateKind::kPatch);
  EXPECT_EQ(first.patch_rect, (TileRect{0, 0, 300, 200}));
  decoder.Decode(first.kind, first.payload);

  FillRect(picture, {40, 50, 10, 10}, 0xFF000000);
  const EncodedUpdate delta = encoder.Encode(Share(picture));
  EXPECT_EQ(delta.kind, UpdateKind::kPatch);
  EXPECT_EQ(delta.patch_rect, (TileRect{32, 48, 32, 16}));
  EXPECT_EQ(decoder.Decode(delta.kind, delta.payload)->dirty.size(), 1u);

  // A new lossy quality on the frames restarts with a keyframe.
  picture.jpeg_quality = 50;
  EXPECT_TRUE(encoder.Encode(Share(picture)).keyframe);
}

// 256 colours at random: planned lossless, about one byte per pixel.
Frame PaletteNoise(int width, int height) {
  std::mt19937 random(7);
  std::vector<uint32_t> colours(256);
  for (uint32_t& colour : colours) colour = 0xFF000000 | (random() >> 8);
  Frame frame = testing::SolidFrame(width, height, testing::kBlack);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      testing::SetPixel(frame, x, y, colours[random() & 255]);
    }
  }
  return frame;
}

TEST_F(UpdateCodecTest, BatchOverThePayloadLimitFallsBackToAPatch) {
  // The lossless batch of a 4K canvas of colour noise would exceed 8 MB; one
  // JPEG patch of the changed bounds goes instead.
  Frame picture = PaletteNoise(kMaxCanvasSide, 2160);
  picture.jpeg_quality = 20;
  auto frame = Share(std::move(picture));
  const EncodedUpdate update = encoder_.Encode(frame);
  EXPECT_EQ(update.kind, UpdateKind::kPatch);
  EXPECT_TRUE(update.keyframe);
  EXPECT_EQ(update.sequence, 1u);
  EXPECT_EQ(update.patch_rect, (TileRect{0, 0, kMaxCanvasSide, 2160}));
  EXPECT_LE(update.payload.size(), kMaxUpdatePayload);
  const FramePtr shown = decoder_.Decode(update.kind, update.payload);
  EXPECT_EQ(shown->width, kMaxCanvasSide);
  EXPECT_EQ(encoder_.reference(), frame);
}

}  // namespace
}  // namespace solvanexus
