/*
 * Tests the X11 screen capturer against a private test screen filled with known colours. A capture
 * returns a BGRA frame plus flags: fast_path for the accelerated route, unchanged when nothing
 * differs from the reference frame, hints boxing the changed area, and moves for windows that
 * moved. Passing the previous frame as the reference lets the capturer report only changes. A
 * fault, a forced plain capture or a scaling preset sends the capture down the plain path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_injector.h"
#include "platform/linux/x11_test_screen.h"
#include "platform/pointer_source.h"
#include "platform/screen_capturer.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using testing::X11TestScreen;

// 0xRRGGBB as the captured BGRA pixel.
uint32_t Captured(uint32_t rgb) { return rgb | 0xff000000u; }

// Reads the four bytes at x in row y as B, G, R, A, low byte first, so the result compares
// directly with Captured(0xRRGGBB).
uint32_t PixelAt(const Frame& frame, int x, int y) {
  const uint8_t* p = frame.row(y) + size_t(x) * 4;
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// Every pixel of `frame` is `outside`, except those inside `box`, which are
// `inside`.
void ExpectPicture(const Frame& frame, BoxRect box, uint32_t inside,
                   uint32_t outside) {
  // Counts the wrong pixels and checks once, so a bad picture gives one failure rather than one
  // per pixel. An empty box makes the whole frame `outside`.
  int wrong = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const bool in =
          x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      if (PixelAt(frame, x, y) != Captured(in ? inside : outside)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

class X11CaptureTest : public ::testing::Test {
 protected:
  // Every test starts from a 640×480 background of 0x203040, which the picture checks use as
  // `outside`.
  X11CaptureTest() { screen_.Fill(0, 0, 640, 480, 0x203040); }

  std::unique_ptr<ScreenCapturer> Capturer(CapturerOptions options = {}) {
    options.display = screen_.name();
    return MakeScreenCapturer(options);
  }

  X11TestScreen screen_;
};

// Fill takes x, y, width and height, while BoxRect takes left, top, right and bottom, with right
// and bottom exclusive. So Fill(100, 50, 30, 20) becomes the hint {100, 50, 130, 70}, and the
// pixel at 130,70 lies outside it.
TEST_F(X11CaptureTest, FirstCaptureIsWholeThenOnlyTheChangedAreaIsHinted) {
  auto capturer = Capturer();
  screen_.Fill(10, 20, 30, 40, 0xff0000);
  const CaptureResult first = capturer->Capture({});
  ASSERT_TRUE(first.frame);
  EXPECT_TRUE(first.fast_path);
  EXPECT_FALSE(first.unchanged);
  EXPECT_TRUE(first.hints.empty());
  EXPECT_EQ(CaptureStageName(first.stage), "dxgi");
  EXPECT_EQ(first.frame->width, 640);
  EXPECT_EQ(first.frame->height, 480);
  EXPECT_EQ(first.frame->jpeg_quality, 92u);
  ExpectPicture(*first.frame, {10, 20, 40, 60}, 0xff0000, 0x203040);

  screen_.Fill(100, 50, 30, 20, 0x00ff00);
  const CaptureResult second =
      capturer->Capture({.reference = first.frame.get()});
  EXPECT_TRUE(second.fast_path);
  EXPECT_FALSE(second.unchanged);
  EXPECT_EQ(second.hints, (std::vector<BoxRect>{{100, 50, 130, 70}}));
  EXPECT_EQ(PixelAt(*second.frame, 100, 50), Captured(0x00ff00));
  EXPECT_EQ(PixelAt(*second.frame, 129, 69), Captured(0x00ff00));
  EXPECT_EQ(PixelAt(*second.frame, 130, 70), Captured(0x203040));
  EXPECT_EQ(PixelAt(*second.frame, 10, 20), Captured(0xff0000));
  // The first picture was handed out and stays as it was.
  ExpectPicture(*first.frame, {10, 20, 40, 60}, 0xff0000, 0x203040);

  // Buffers are reused once released; the pictures stay exact.
  FramePtr reference = second.frame;
  // Each new frame becomes the next reference, which releases the older ones. Each 1×1 dot must
  // still come back as the only hint.
  for (int i = 0; i < 5; ++i) {
    screen_.Fill(200 + i, 300, 1, 1, 0x0000ff);
    CaptureResult next = capturer->Capture({.reference = reference.get()});
    EXPECT_EQ(next.hints, (std::vector<BoxRect>{{200 + i, 300, 201 + i, 301}}));
    reference = next.frame;
  }
  screen_.Fill(10, 20, 30, 40, 0x203040);
  screen_.Fill(100, 50, 30, 20, 0x203040);
  // With the first two fills undone, only the five dots at x 200 to 204 differ from the
  // background, giving the box {200, 300, 205, 301}.
  const CaptureResult last = capturer->Capture({.reference = reference.get()});
  ExpectPicture(*last.frame, {200, 300, 205, 301}, 0x0000ff, 0x203040);
}

TEST_F(X11CaptureTest, NoChangeIsTheNoNewPictureCase) {
  auto capturer = Capturer();
  const CaptureResult first = capturer->Capture({});
  const CaptureResult idle =
      capturer->Capture({.reference = first.frame.get()});
  // Nothing changed since the reference, so the same frame object comes back marked unchanged.
  EXPECT_TRUE(idle.unchanged);
  EXPECT_TRUE(idle.fast_path);
  EXPECT_EQ(idle.frame, first.frame);

  // Without the last picture as reference the caller gets it whole.
  Frame copy = *first.frame;
  // A null reference and an equal copy at another address both get a whole picture without hints,
  // so only the frame last handed out counts as the reference.
  for (const Frame* reference :
       {static_cast<const Frame*>(nullptr), static_cast<const Frame*>(&copy)}) {
    const CaptureResult other = capturer->Capture({.reference = reference});
    EXPECT_FALSE(other.unchanged);
    EXPECT_TRUE(other.hints.empty());
    ExpectPicture(*other.frame, {}, 0, 0x203040);
  }
  // A change is seen although the reference was not the last picture.
  screen_.Fill(0, 0, 8, 8, 0xffffff);
  // With the copy as the reference, the change shows in the picture but comes as a whole capture
  // without hints.
  const CaptureResult changed = capturer->Capture({.reference = &copy});
  EXPECT_FALSE(changed.unchanged);
  EXPECT_TRUE(changed.hints.empty());
  ExpectPicture(*changed.frame, {0, 0, 8, 8}, 0xffffff, 0x203040);
}

// After the resize the fast path stays in use, the frame takes the 320×240 size, and no hints are
// given against the old 640×480 reference.
TEST_F(X11CaptureTest, ScreenSizeChangeGivesANewCanvas) {
  auto capturer = Capturer();
  FramePtr reference = capturer->Capture({}).frame;
  screen_.Resize(320, 240);
  screen_.Fill(0, 0, 320, 240, 0x405060);
  const CaptureResult resized =
      capturer->Capture({.reference = reference.get()});
  EXPECT_TRUE(resized.fast_path) << CaptureStageName(resized.stage);
  EXPECT_TRUE(resized.hints.empty());
  ASSERT_EQ(resized.frame->width, 320);
  ASSERT_EQ(resized.frame->height, 240);
  ExpectPicture(*resized.frame, {}, 0, 0x405060);
}

// The test cursor sits near the centre of the screen, yet the fast capture and the forced plain
// capture must both show plain background.
TEST_F(X11CaptureTest, PointerIsNeverInThePicture) {
  screen_.SetRootTestCursor(40, 30);
  auto injector = MakeInputInjector(screen_.name());
  injector->MoveMouse(32768, 32768);
  auto capturer = Capturer();
  ExpectPicture(*capturer->Capture({}).frame, {}, 0, 0x203040);
  ExpectPicture(*capturer->Capture({.force_plain = true}).frame, {}, 0,
                0x203040);
}

// A half-screen fill and 130 one-pixel dots each give a whole picture without hints. The last dot
// is at 4 × 129 = 516, so pixel 516 is white and 517 is background.
TEST_F(X11CaptureTest, LargeOrManyChangesAreCopiedWhole) {
  auto capturer = Capturer();
  FramePtr reference = capturer->Capture({}).frame;
  // Half the screen.
  screen_.Fill(0, 0, 640, 240, 0x112233);
  CaptureResult half = capturer->Capture({.reference = reference.get()});
  EXPECT_TRUE(half.hints.empty());
  ExpectPicture(*half.frame, {0, 0, 640, 240}, 0x112233, 0x203040);
  // 130 separate dots.
  for (int i = 0; i < 130; ++i) screen_.Fill(4 * i, 400, 1, 1, 0xffffff);
  CaptureResult many = capturer->Capture({.reference = half.frame.get()});
  EXPECT_TRUE(many.fast_path);
  EXPECT_TRUE(many.hints.empty());
  EXPECT_EQ(PixelAt(*many.frame, 516, 400), Captured(0xffffff));
  EXPECT_EQ(PixelAt(*many.frame, 517, 400), Captured(0x203040));
}

TEST_F(X11CaptureTest, MovedWindowIsAMoveCandidate) {
  auto capturer = Capturer();
  const Window window = screen_.OpenWindow(10, 10, 200, 100, 0x808000);
  FramePtr reference = capturer->Capture({}).frame;
  EXPECT_TRUE(capturer->WindowMoves(640, 480).empty());
  XMoveWindow(screen_.display(), window, 60, 90);
  screen_.Sync();
  // The 200×100 window moved from 10,10 to 60,90, so the candidate box is {60, 90, 260, 190} and
  // its source is 10,10.
  const CaptureResult moved = capturer->Capture({.reference = reference.get()});
  ASSERT_EQ(moved.moves.size(), 1u);
  EXPECT_EQ(moved.moves[0].destination, (BoxRect{60, 90, 260, 190}));
  EXPECT_EQ(moved.moves[0].source_x, 10);
  EXPECT_EQ(moved.moves[0].source_y, 10);
  EXPECT_EQ(PixelAt(*moved.frame, 60, 90), Captured(0x808000));

  // Off the left edge: only the part visible before and after.
  XMoveWindow(screen_.display(), window, -50, 90);
  screen_.Sync();
  const std::vector<MoveCandidate> moves = capturer->WindowMoves(640, 480);
  ASSERT_EQ(moves.size(), 1u);
  // Moving from 60,90 to −50,90 hides the left 50 columns. The candidate covers x 0 to 150, and
  // its source starts 50 columns into the old place: 60 + 50 = 110.
  EXPECT_EQ(moves[0].destination, (BoxRect{0, 90, 150, 190}));
  EXPECT_EQ(moves[0].source_x, 110);
  // Scaled pictures get no candidates.
  XMoveWindow(screen_.display(), window, 0, 0);
  screen_.Sync();
  // Asked for a 320×240 picture of the 640×480 screen, WindowMoves gives no candidates.
  EXPECT_TRUE(capturer->WindowMoves(320, 240).empty());
}

// With a window manager the client list names the application windows,
// which sit inside the manager's frames; a listed window already gone is
// passed over.
TEST_F(X11CaptureTest, ClientListWindowsInFramesAreTracked) {
  auto capturer = Capturer();
  const Window frame = screen_.OpenWindow(100, 100, 220, 130, 0x404040);
  // The client sits at 10,20 inside a frame at 100,100, so it is at 110,120 on screen. Moving the
  // frame to 150,120 puts the client at 160,140, giving {160, 140, 360, 240} with source 110,120.
  const Window client = screen_.OpenChild(frame, 10, 20, 200, 100, 0x008080);
  screen_.OpenWindow(400, 300, 50, 50, 0x800000);  // Not in the list.
  const Window gone = screen_.OpenWindow(0, 0, 10, 10, 0x000000);
  XDestroyWindow(screen_.display(), gone);
  screen_.SetClientList({gone, client});
  EXPECT_TRUE(capturer->WindowMoves(640, 480).empty());
  XMoveWindow(screen_.display(), frame, 150, 120);
  screen_.Sync();
  const std::vector<MoveCandidate> moves = capturer->WindowMoves(640, 480);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].destination, (BoxRect{160, 140, 360, 240}));
  EXPECT_EQ(moves[0].source_x, 110);
  EXPECT_EQ(moves[0].source_y, 120);
}

// fail_at makes the fast path fail at that stage, yet the capture returns an exact plain picture
// that names the stage and has no hints. The next capture stays plain and does not report
// unchanged. The last fill restores the background for the next stage.
TEST_F(X11CaptureTest, FastPathFaultFallsBackToThePlainPath) {
  for (CaptureStage stage : {CaptureStage::kInitialize, CaptureStage::kAcquire,
                             CaptureStage::kTexture}) {
    SCOPED_TRACE(CaptureStageName(stage));
    auto capturer = Capturer({.display = {}, .retry_delay{}, .fail_at = stage});
    screen_.Fill(0, 0, 4, 4, 0xabcdef);
    const CaptureResult result = capturer->Capture({});
    EXPECT_FALSE(result.fast_path);
    EXPECT_EQ(result.stage, stage);
    EXPECT_TRUE(result.hints.empty());
    ExpectPicture(*result.frame, {0, 0, 4, 4}, 0xabcdef, 0x203040);
    const CaptureResult again =
        capturer->Capture({.reference = result.frame.get()});
    EXPECT_FALSE(again.fast_path);
    EXPECT_FALSE(again.unchanged);
    screen_.Fill(0, 0, 4, 4, 0x203040);
  }
}

TEST_F(X11CaptureTest, ForcedPlainCaptureLeavesTheFastPathAlone) {
  auto capturer = Capturer();
  const CaptureResult plain = capturer->Capture({.force_plain = true});
  EXPECT_FALSE(plain.fast_path);
  // A forced plain capture reports no stage, and the next ordinary capture is back on the fast
  // path.
  EXPECT_EQ(plain.stage, CaptureStage::kNone);
  ExpectPicture(*plain.frame, {}, 0, 0x203040);
  EXPECT_TRUE(capturer->Capture({}).fast_path);
}

// Every way of reading the screen gives the same exact pictures, windows
// included: copies the server makes into the frames (RENDER onto shared
// pixmaps), MIT-SHM reads without RENDER, plain reads without MIT-SHM.
// Frames stay readable after their capturer is gone.
TEST(X11CaptureReadPathTest, EveryPathGivesExactPictures) {
  const std::vector<std::string> variants[] = {{}, {"RENDER"}, {"MIT-SHM"}};
  for (const std::vector<std::string>& without : variants) {
    SCOPED_TRACE(without.empty() ? "every extension" : "without " + without[0]);
    X11TestScreen screen(320, 200, without);
    screen.Fill(0, 0, 320, 200, 0x203040);
    screen.OpenWindow(40, 30, 100, 80, 0x808080);
    auto capturer = MakeScreenCapturer({.display = screen.name()});
    const CaptureResult first = capturer->Capture({});
    EXPECT_TRUE(first.fast_path);
    ExpectPicture(*first.frame, {40, 30, 140, 110}, 0x808080, 0x203040);

    screen.Fill(200, 150, 16, 20, 0xffffff);
    const CaptureResult second =
        capturer->Capture({.reference = first.frame.get()});
    EXPECT_EQ(second.hints, (std::vector<BoxRect>{{200, 150, 216, 170}}));
    // The expected picture is the first frame with the white box painted in. Both the change
    // capture and a plain capture at the high preset must match it byte for byte.
    Frame expected = *first.frame;
    FillRect(expected, {200, 150, 16, 20}, Captured(0xffffff));
    EXPECT_TRUE(second.frame->pixels == expected.pixels);
    EXPECT_TRUE(capturer->CapturePlain(QualityPreset::kHigh)->pixels ==
                expected.pixels);

    capturer.reset();
    screen.Stop();
    EXPECT_TRUE(second.frame->pixels == expected.pixels);
    ExpectPicture(*first.frame, {40, 30, 140, 110}, 0x808080, 0x203040);
  }
}

// A preset that scales the picture cannot take the fast path: the plain
// path scales, and the fast path is tried again only after the delay.
TEST(X11CaptureScaleTest, LargeScreenIsScaledToThePreset) {
  // The speed preset halves 2560×1440 to 1280×720 at JPEG quality 60. The white 1280×720 corner
  // therefore becomes 640×360, and the stage reported is kDimensions.
  X11TestScreen screen(2560, 1440);
  screen.Fill(0, 0, 2560, 1440, 0x336699);
  screen.Fill(0, 0, 1280, 720, 0xffffff);
  // With a zero delay the next unscaled capture takes the fast path again. With a 3,600,000 ms
  // delay it stays plain, yet it still gives the full 2560 width.
  for (auto delay :
       {std::chrono::milliseconds(0), std::chrono::milliseconds(3'600'000)}) {
    auto capturer =
        MakeScreenCapturer({.display = screen.name(), .retry_delay = delay});
    const CaptureResult result =
        capturer->Capture({.preset = QualityPreset::kSpeed});
    EXPECT_FALSE(result.fast_path);
    EXPECT_EQ(result.stage, CaptureStage::kDimensions);
    EXPECT_EQ(result.frame->width, 1280);
    EXPECT_EQ(result.frame->height, 720);
    EXPECT_EQ(result.frame->jpeg_quality, 60u);
    ExpectPicture(*result.frame, {0, 0, 640, 360}, 0xffffff, 0x336699);
    const CaptureResult full = capturer->Capture({});
    EXPECT_EQ(full.fast_path, delay.count() == 0);
    EXPECT_EQ(full.frame->width, 2560);
  }
}

// Once the server is stopped, each capture call throws the same error instead of ending the
// process. The pointer sample is empty, and the injector calls return without throwing.
TEST(X11LostServerTest, CallsFailWithoutEndingTheProcess) {
  X11TestScreen screen;
  auto capturer = MakeScreenCapturer({.display = screen.name()});
  ASSERT_TRUE(capturer->Capture({}).frame);
  auto pointer = MakePointerSource(screen.name());
  auto injector = MakeInputInjector(screen.name());
  screen.Stop();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(testing::ErrorOf([&] { capturer->Capture({}); }),
              "Screen DC unavailable");
  }
  EXPECT_FALSE(pointer->Sample());
  injector->MoveMouse(1, 1);
  injector->Key('A', true);
}

// Saves an environment variable and puts it back when the test ends.
class SavedEnv {
 public:
  // Keeps only the name pointer, so the name must outlive the object, as the string literals
  // passed here do. A variable that was unset is unset again rather than set to empty.
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedEnv() {
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// DISPLAY is cleared for every case, and WAYLAND_DISPLAY is set or cleared per case. With an empty
// display option the error names the unset DISPLAY and adds the Wayland session when one is set; a
// display given explicitly that cannot be opened is named in the error.
TEST(X11CaptureNoDisplayTest, NamesWhatIsMissing) {
  SavedEnv display("DISPLAY"), wayland("WAYLAND_DISPLAY");
  unsetenv("DISPLAY");
  const struct {
    const char* wayland;
    std::string display;
    std::string error;
  } cases[] = {
      {nullptr, "", "No X11 display (DISPLAY is not set)"},
      {"wayland-0", "",
       "No X11 display (DISPLAY is not set) on this Wayland session"},
      {nullptr, ":65000", "Cannot open X11 display :65000"},
  };
  for (const auto& c : cases) {
    if (c.wayland) {
      setenv("WAYLAND_DISPLAY", c.wayland, 1);
    } else {
      unsetenv("WAYLAND_DISPLAY");
    }
    EXPECT_EQ(
        testing::ErrorOf([&] { MakeScreenCapturer({.display = c.display}); }),
        c.error);
  }
}

}  // namespace
}  // namespace solvanexus
