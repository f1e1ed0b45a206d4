#include "video/update_encoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/clock.h"
#include "support/codec_harness.h"
#include "support/errors.h"
#include "support/frames.h"
#include "video/update_decoder.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using testing::ErrorOf;
using testing::FillRect;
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

}  // namespace
}  // namespace solvanexus
