// capture-bench: the X11 screen capture on a private 1920 x 1080 Xvfb.
// Prints one JSON line of medians in milliseconds: a whole-screen capture, a
// typing-size change, no change, and the plain path, each next to one
// XShmGetImage of the whole screen measured in the same run; a capture after
// one of 20 windows moved. Two floors
// beside them: one XShmGetImage of the typing-size area, and one bare round
// trip to the server (the least any capture of a change costs: the pixels
// are in place only once the server answers).
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/linux/x11_test_screen.h"
#include "platform/screen_capturer.h"

namespace solvanexus {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRuns = 41;

// Median of `kRuns` timings of `measured`, `prepare` running untimed before
// each one.
double MedianMs(const std::function<void()>& prepare,
                const std::function<void()>& measured) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    measured();
    ms.push_back(std::chrono::duration<double, std::milli>(
                     std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::nth_element(ms.begin(), ms.begin() + kRuns / 2, ms.end());
  return ms[kRuns / 2];
}

// XShmGetImage of the whole root window, the least a whole capture costs,
// and of a 16 x 20 area.
class ShmBaseline {
 public:
  explicit ShmBaseline(Display* display) : display_(display) {
    const int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen),
                             DefaultDepth(display, screen), ZPixmap, nullptr,
                             &shm_, kWidth, kHeight);
    shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * kHeight,
                        IPC_CREAT | 0600);
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, 0, 0));
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    shm_.readOnly = False;
    if (!XShmAttach(display, &shm_)) throw std::runtime_error("No MIT-SHM");
    small_ = XShmCreateImage(display, DefaultVisual(display, screen),
                             DefaultDepth(display, screen), ZPixmap,
                             shm_.shmaddr, &shm_, 16, 20);
  }
  ~ShmBaseline() {
    XShmDetach(display_, &shm_);
    XSync(display_, False);
    shmdt(shm_.shmaddr);
    for (XImage* image : {image_, small_}) {
      image->data = nullptr;
      XDestroyImage(image);
    }
  }
  void Read() {
    XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0,
                 AllPlanes);
  }
  void ReadSmall() {
    XShmGetImage(display_, DefaultRootWindow(display_), small_, 200, 300,
                 AllPlanes);
  }

 private:
  Display* display_;
  XImage* image_;
  XImage* small_;
  XShmSegmentInfo shm_{};
};

int Run() {
  testing::X11TestScreen screen(kWidth, kHeight);
  screen.Fill(0, 0, kWidth, kHeight, 0x204060);
  auto capturer = MakeScreenCapturer({.display = screen.name()});
  ShmBaseline baseline(screen.display());
  FramePtr reference = capturer->Capture({}).frame;
  const auto capture = [&] {
    reference = capturer->Capture({.reference = reference.get()}).frame;
  };
  int round = 0;
  const auto nothing = [] {};

  const double shm_ms = MedianMs(nothing, [&] { baseline.Read(); });
  const auto change_all = [&] {
    screen.Fill(0, 0, kWidth, kHeight, ++round % 2 ? 0x102030 : 0x302010);
  };
  const double full_ms = MedianMs(change_all, capture);
  // Two characters typed in a text line: 16 x 20 pixels.
  const double typing_ms = MedianMs(
      [&] {
        ++round;
        screen.Fill(200 + 16 * (round % 64), 300, 16, 20,
                    round % 2 ? 0xffffff : 0x000000);
      },
      capture);
  const double idle_ms = MedianMs(nothing, capture);
  // One of 20 application windows moved: the capture asks the server where
  // every listed window is now.
  std::vector<Window> windows;
  for (int i = 0; i < 20; ++i) {
    windows.push_back(
        screen.OpenWindow(40 + 90 * i, 100 + 40 * i, 300, 200, 0x808080));
  }
  screen.SetClientList(windows);
  capture();
  const double window_move_ms = MedianMs(
      [&] {
        ++round;
        XMoveWindow(screen.display(), windows[round % 20],
                    40 + 90 * (round % 20) + (round / 20) % 2 * 8,
                    100 + 40 * (round % 20));
        screen.Sync();
      },
      capture);
  const double plain_ms =
      MedianMs(nothing, [&] { capturer->CapturePlain(QualityPreset::kHigh); });
  const double shm_after_ms = MedianMs(nothing, [&] { baseline.Read(); });
  const double base_ms = std::min(shm_ms, shm_after_ms);
  xcb_connection_t* connection = XGetXCBConnection(screen.display());
  const double round_trip_ms = MedianMs(nothing, [&] {
    std::free(xcb_get_input_focus_reply(
        connection, xcb_get_input_focus(connection), nullptr));
  });
  const double small_ms = MedianMs(nothing, [&] { baseline.ReadSmall(); });

  std::printf(
      "{\"screen\":\"%dx%d\",\"xshmgetimage_ms\":%.3f,\"full_capture_ms\":%.3f,"
      "\"typing_capture_ms\":%.3f,\"no_change_capture_ms\":%.3f,"
      "\"window_move_capture_ms\":%.3f,"
      "\"plain_capture_ms\":%.3f,\"full_vs_xshm\":%.2f,"
      "\"typing_vs_xshm\":%.3f,\"xshmgetimage_16x20_ms\":%.3f,"
      "\"round_trip_ms\":%.3f}\n",
      kWidth, kHeight, base_ms, full_ms, typing_ms, idle_ms, window_move_ms,
      plain_ms, full_ms / base_ms, typing_ms / base_ms, small_ms,
      round_trip_ms);
  return 0;
}

}  // namespace
}  // namespace solvanexus

int main() {
  try {
    return solvanexus::Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capture-bench: %s\n", e.what());
    return 1;
  }
}
