// Runs the companion programs as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/report.h"
#include "common/png_file.h"
#include "common/psnr.h"
#include "support/codec_harness.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "video/pointer_update.h"

namespace solvanexus {
namespace {

using ::testing::HasSubstr;
using testing::Paste;
using testing::ProgramRun;
using testing::TempDir;
using testing::TextFrame;

// Runs the inspect tool at the path the build gives as SX_INSPECT_PATH, returning its exit status
// and output.
ProgramRun Inspect(const std::vector<std::string>& args) {
  return testing::RunProgram(SX_INSPECT_PATH, args);
}

class ToolsTest : public ::testing::Test {
 protected:
  // The second frame differs from the first in two pasted rectangles: 60x30 at (10,20), and 10x10
  // at (140,130), which reaches the bottom-right edge of the 150x140 frame. Both frames are saved
  // as PNG inputs for the tools.
  void SetUp() override {
    first_ = TextFrame(150, 140, 0, 3);
    second_ = first_;
    Paste(second_, 10, 20, TextFrame(60, 30, 0, 8));
    Paste(second_, 140, 130, TextFrame(10, 10, 0, 9));
    tools::SavePngFile(Path("a.png"), first_);
    tools::SavePngFile(Path("b.png"), second_);
  }
  std::string Path(const std::string& name) const {
    return (dir_.path() / name).string();
  }

  TempDir dir_;
  Frame first_;
  Frame second_;
};

TEST_F(ToolsTest, EncodedBatchesInspectBackToTheSamePixels) {
  // A lone batch needs no base; it must report itself as a keyframe and decode back to a.png pixel
  // for pixel.
  ProgramRun run = Inspect({"encode", Path("a.png"), "--out", Path("key.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  run = Inspect({"batch", Path("key.bin"), "--out", Path("key.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"keyframe\":true"));
  EXPECT_EQ(tools::LoadPngFile(Path("key.png")).pixels, first_.pixels);

  // Two inputs make a delta from a to b. Decoding it needs the same sequence number and a.png as
  // the base, and the report should list the changed region starting at (10,20).
  run = Inspect({"encode", Path("a.png"), Path("b.png"), "--seq", "2", "--out",
                 Path("delta.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  run = Inspect({"batch", Path("delta.bin"), "--seq", "2", "--base",
                 Path("a.png"), "--out", Path("delta.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("{\"type\":\"batch\",\"sequence\":2,"
                                 "\"width\":150,\"height\":140,"
                                 "\"keyframe\":false"));
  EXPECT_THAT(run.out, HasSubstr("{\"x\":10,\"y\":20,"));
  EXPECT_EQ(tools::LoadPngFile(Path("delta.png")).pixels, second_.pixels);

  // A patch is JPEG: close, not exact.
  run =
      Inspect({"encode", Path("b.png"), "--patch", "--out", Path("patch.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  run = Inspect({"patch", Path("patch.bin"), "--out", Path("patch.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"full_canvas\":true"));
  EXPECT_GT(tools::Psnr(tools::LoadPngFile(Path("patch.png")), second_), 25);
}

TEST_F(ToolsTest, MalformedPayloadsPrintTheReadersMessage) {
  ASSERT_EQ(Inspect({"encode", Path("a.png"), Path("b.png"), "--out",
                     Path("delta.bin")})
                .status,
            0);
  // long.bin is a valid delta with one zero byte appended, to trigger the size check.
  const std::string bytes = testing::ReadFileBytes(Path("delta.bin"));
  testing::WriteFileBytes(Path("long.bin"), bytes + '\0');
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // The other cases cover a delta without a base, a wrong sequence number (7 instead of the
  // default) and delta bytes read as a patch. Each expects exit status 1, exactly that message on
  // the error output, and no output PNG.
  const Case cases[] = {
      {{"batch", Path("long.bin"), "--base", Path("a.png")},
       "Incomplete or oversized batch\n"},
      {{"batch", Path("delta.bin")}, "Batch needs matching base\n"},
      {{"batch", Path("delta.bin"), "--seq", "7", "--base", Path("a.png")},
       "Invalid batch sequence\n"},
      {{"patch", Path("delta.bin")}, "Invalid JPEG frame\n"},
  };
  // Iterates by value, so appending --out to c.args leaves the case table unchanged.
  for (Case c : cases) {
    SCOPED_TRACE(c.err);
    c.args.insert(c.args.end(), {"--out", Path("x.png")});
    const ProgramRun run = Inspect(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(Path("x.png")));
  }
}

TEST_F(ToolsTest, PointerPayloadsAreDecoded) {
  PointerUpdate update;
  update.visible = update.has_shape = true;
  update.x = 100;
  update.y = 200;
  update.screen_width = 1920;
  update.screen_height = 1080;
  update.shape_width = update.shape_height = 32;
  update.hotspot_x = 1;
  // The mask gets the byte count PointerMaskBytes gives for a 32x32 shape; the tool should report
  // it as 256 mask bytes and no colour bytes.
  update.mask.assign(PointerMaskBytes(32, 32, false), 0x0F);
  std::vector<uint8_t> payload = WritePointerPayload(update);
  testing::WriteFileBytes(Path("pointer.bin"),
                          std::string(payload.begin(), payload.end()));
  ProgramRun run =
      Inspect({"pointer", Path("pointer.bin"), "--out", Path("shape.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"visible\":true,\"shape\":true,\"x\":100,"));
  EXPECT_THAT(run.out, HasSubstr("\"mask_bytes\":256,\"colour_bytes\":0"));
  EXPECT_EQ(tools::LoadPngFile(Path("shape.png")).width, 32);

  // Cutting the payload to 43 bytes must be rejected as a bad size.
  payload.resize(43);
  testing::WriteFileBytes(Path("short.bin"),
                          std::string(payload.begin(), payload.end()));
  run = Inspect({"pointer", Path("short.bin")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Invalid pointer packet size\n");
}

TEST_F(ToolsTest, BenchmarkRebuildsScreenshotsExactly) {
  // The benchmark output must contain exactly two newline characters and a header with the frame
  // size. It must also name b.png JSON-quoted, as JsonString makes it, and never report an inexact
  // rebuild.
  const ProgramRun run = testing::RunProgram(
      SX_CODEC_BENCH_PATH, {"--images", Path("a.png"), Path("b.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("{\"workload\":\"image\",\"width\":150,"
                                 "\"height\":140,"));
  EXPECT_THAT(run.out, HasSubstr("\"file\":" + JsonString(Path("b.png"))));
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("\"exact\":false")));
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
}

}  // namespace
}  // namespace solvanexus
