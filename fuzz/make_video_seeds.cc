// Writes the seed corpora of the update fuzzers with the real writers:
// make_video_seeds FUZZ_CORPUS_DIR (normally fuzz/corpus).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "video/byte_order.h"
#include "video/damage.h"
#include "video/png_codec.h"
#include "video/region_planner.h"
#include "video/update_batch.h"
#include "video/update_patch.h"
#include "video_base_frame.h"

namespace solvanexus {
namespace {

void Save(const std::filesystem::path& dir, const std::string& name,
          const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             std::streamsize(bytes.size()));
}

std::vector<uint8_t> Batch(const Frame& current, const Frame* previous,
                           std::span<const MoveCandidate> moves,
                           bool all_lossy = false) {
  const bool keyframe = previous == nullptr;
  const auto damage = ComputeDamage(current, previous, keyframe, {});
  auto plan = PlanRegions(current, damage, keyframe, previous, moves, true);
  if (all_lossy) {
    for (PlannedRegion& region : plan) region.lossless = false;
  }
  return WriteBatch(current, plan, 1, keyframe, 60);
}

}  // namespace
}  // namespace solvanexus

int main(int argc, char** argv) {
  using namespace solvanexus;
  if (argc != 2) {
    std::fputs("usage: make_video_seeds CORPUS_DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const Frame base = fuzz::BaseFrame();

  // Keyframes: mixed codecs, all JPEG, and a tiny one-colour canvas.
  Save(root / "read_batch", "keyframe_mixed", Batch(base, nullptr, {}));
  Save(root / "read_batch", "keyframe_jpeg", Batch(base, nullptr, {}, true));
  Frame tiny;
  tiny.width = 3;
  tiny.height = 2;
  tiny.pixels.assign(3 * 2 * 4, 0xFF);
  Save(root / "read_batch", "keyframe_fill", Batch(tiny, nullptr, {}));
  // A PNG rectangle, which the lossless chooser rarely picks for small
  // pictures: one 40 x 30 keyframe coded by hand.
  Frame picture = tiny;
  picture.width = 40;
  picture.height = 30;
  picture.pixels.resize(40 * 30 * 4);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = i % 4 == 3 ? 255 : uint8_t(i * 37 / 7);
  }
  std::vector<uint8_t> png_batch;
  const std::vector<uint8_t> png = EncodePng(picture);
  for (uint32_t v :
       {1u, 40u, 30u, 1u, 1u, 0u, 0u, 40u, 30u, 2u, uint32_t(png.size())}) {
    AppendBigEndian32(png_batch, v);
  }
  png_batch.insert(png_batch.end(), png.begin(), png.end());
  Save(root / "read_batch", "keyframe_png", png_batch);

  // Deltas on the base: a moved block (copy), new stripes (palette) and a
  // changed gradient (JPEG).
  Frame moved = base;
  for (int y = 60; y < 100; ++y) {
    std::copy_n(base.row(y - 50) + 10 * 4, 60 * 4, moved.row(y) + 130 * 4);
  }
  const MoveCandidate move{{130, 60, 190, 100}, 10, 10};
  Save(root / "read_batch_delta", "delta_copy",
       Batch(moved, &base, {&move, 1}));
  Frame edited = base;
  for (int y = 0; y < 20; ++y) {
    for (int x = 150; x < 190; ++x) edited.row(y)[x * 4 + 1] = (x / 3) % 2 * 90;
  }
  for (int y = 130; y < 150; ++y) {
    for (int x = 20; x < 90; ++x) edited.row(y)[x * 4] += uint8_t(x * y);
  }
  Save(root / "read_batch_delta", "delta_mixed", Batch(edited, &base, {}));
  Save(root / "read_batch_delta", "keyframe_mixed", Batch(base, nullptr, {}));

  // Patches: the whole canvas and a part of it.
  Save(root / "read_patch", "patch_full",
       WritePatch(base, {0, 0, base.width, base.height}, 1, 50));
  Save(root / "read_patch", "patch_part",
       WritePatch(edited, {16, 96, 80, 54}, 1, 50));
  return 0;
}
