// Real desktop pictures (tests/data/screens) through the whole update path:
// every picture is rebuilt exactly, without a lossy region, the moved dialog
// travels as copies, and regions coded on several threads give the same
// bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/png_file.h"
#include "video/damage.h"
#include "video/encode_workers.h"
#include "video/region_planner.h"
#include "video/update_batch.h"

namespace solvanexus {
namespace {

TEST(RealScreensTest, EveryPictureIsRebuiltExactlyWithoutLoss) {
  const std::string dir = SX_SCREENS_DIR;
  const char* files[] = {"01_desktop.png", "02_scroll.png", "03_dialog.png",
                         "04_dialog_moved.png", "05_dialog_closed.png"};
  // The dialog's frame, 633 x 144, moved by (60, 30) in the fourth picture.
  const MoveCandidate dialog_move{{260, 410, 893, 554}, 200, 380};
  EncodeWorkers workers(4);
  Frame host, viewer;
  for (uint32_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i]);
    Frame next = tools::LoadPngFile(dir + "/" + files[i]);
    if (i > 0) tools::ApplyOverlay(next, host);
    const bool keyframe = i == 0;
    const Frame* base = keyframe ? nullptr : &viewer;
    const std::span<const MoveCandidate> moves =
        i == 3 ? std::span(&dialog_move, 1) : std::span<const MoveCandidate>();
    const auto plan = PlanRegions(next, ComputeDamage(next, base, keyframe, {}),
                                  keyframe, base, moves, true);
    int64_t copied = 0;
    for (const PlannedRegion& r : plan) {
      EXPECT_TRUE(r.copy || r.lossless) << r.rect.x << "," << r.rect.y;
      if (r.copy) copied += int64_t(r.rect.width) * r.rect.height;
    }
    // The scroll is found without hints; nearly all of the dialog comes by
    // copy (its pixels that did not change are not sent at all).
    if (i == 1) {
      EXPECT_GT(copied, 600'000);
    }
    if (i == 3) {
      EXPECT_GE(copied, 633 * 144 * 9 / 10);
    }
    const auto payload = WriteBatch(next, plan, i + 1, keyframe, 92);
    ASSERT_FALSE(payload.empty());
    EXPECT_TRUE(WriteBatch(next, plan, i + 1, keyframe, 92, &workers) ==
                payload);
    viewer = ReadBatch(payload, base, i + 1);
    EXPECT_TRUE(viewer.pixels == next.pixels);
    host = std::move(next);
  }
}

}  // namespace
}  // namespace solvanexus
