// viewer-paint-bench [PICTURE_DIR]: the viewer window painting on Qt's
// offscreen platform. A 1920 × 1080 picture is shown in a 1280 × 720 canvas,
// first as full updates (every pixel changed, keyframes), then as
// typing-size updates (one 24 × 20 area changed, the frame directly
// following the one shown). Prints one JSON line: for each kind the mean
// time of the picture's scaling and drawing as the session statistics take
// it ("paint_ms") and the mean time of the whole paint of the window area
// the update invalidates ("repaint_ms"). With PICTURE_DIR, saves there
// viewer-full.png and viewer-typing.png (the canvas after each run),
// viewer-window.png (the main window as the viewer: its top bar, the test
// picture and the Host's pointer drawn in) and viewer-fullscreen.png (the
// same in fullscreen with the top bar slid in).
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/pointer_source.h"
#include "platform/preview_frames.h"
#include "ui/desktop_application.h"
#include "ui/main_window.h"
#include "ui/session_test_window.h"
#include "ui/viewer_canvas.h"
#include "video/frame.h"

namespace solvanexus {
namespace {

constexpr int kRounds = 60;

Frame Picture(int seed) {
  Frame frame = NewFrame(1920, 1080);
  for (int y = 0; y < frame.height; ++y) {
    uint8_t* row = frame.row(y);
    for (int x = 0; x < frame.width; ++x) {
      row[4 * x] = uint8_t(x + seed);
      row[4 * x + 1] = uint8_t(y * 3 + seed);
      row[4 * x + 2] = uint8_t((x ^ y) + seed);
      row[4 * x + 3] = 255;
    }
  }
  return frame;
}

struct Figures {
  double paint_ms = 0;
  double repaint_ms = 0;
};

// Shows `make(i)` for i = 1..kRounds and paints what each invalidates.
template <typename Make>
Figures Measure(ViewerCanvas& canvas, SessionStats& stats, Make make) {
  stats.gdi_copy.count = 0;
  stats.gdi_copy.sum = 0;
  double repaint = 0;
  for (int i = 1; i <= kRounds; ++i) {
    canvas.ShowFrame(make(i), true, 1);
    const auto start = std::chrono::steady_clock::now();
    canvas.repaint(canvas.last_update_area());
    repaint += std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  }
  return {double(stats.gdi_copy.sum) / double(stats.gdi_copy.count) / 1000.0,
          repaint / kRounds};
}

void SaveWindowPictures(const std::string& dir) {
  SessionState state;
  ViewerInput input(state, [] {});
  RemotePointerStore pointer;
  SessionTestWindow shown(state, input, pointer);
  MainWindow& window = shown.window();
  window.resize(1100, 700);
  state.viewer_session_active = true;
  window.Refresh();
  const Frame picture = VideoTestFrame(40);
  shown.display().Publish(std::make_shared<const Frame>(picture));
  RemotePointer arrow;
  arrow.valid = arrow.visible = true;
  arrow.x = 30000;
  arrow.y = 20000;
  arrow.screen_width = picture.width;
  arrow.screen_height = picture.height;
  arrow.icon = std::make_shared<const PointerIcon>(
      *MakeSyntheticPointerSource()->CaptureShape());
  pointer.Set(arrow);
  shown.notifier().PointerChanged();
  shown.Pump(std::chrono::milliseconds(50));
  window.grab().save(QString::fromStdString(dir + "/viewer-window.png"));
  window.ToggleFullscreen();
  shown.Pump(std::chrono::milliseconds(50));
  QMouseEvent move(QEvent::MouseMove, QPointF(400, 2), QPointF(400, 2),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&shown.canvas(), &move);
  window.grab().save(QString::fromStdString(dir + "/viewer-fullscreen.png"));
  window.ToggleFullscreen();
  state.viewer_session_active = false;
}

int Run(int argc, char** argv) {
  DesktopApplication application;
  SessionStats stats;
  ViewerCanvas canvas;
  canvas.set_stats(&stats);
  canvas.resize(1280, 720);
  canvas.show();
  while (!canvas.windowHandle() || !canvas.windowHandle()->isExposed()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  canvas.ShowFrame(std::make_shared<const Frame>(Picture(0)), true, 1);
  canvas.repaint();

  const Frame base = Picture(0);
  const Frame other = Picture(90);
  const Figures full = Measure(canvas, stats, [&](int i) {
    Frame frame = i % 2 ? other : base;
    frame.frame_number = uint64_t(1000 + i);  // Keyframes: empty dirty list.
    return std::make_shared<const Frame>(std::move(frame));
  });
  const QImage full_shot = canvas.grab().toImage();

  canvas.ShowFrame(std::make_shared<const Frame>(base), true, 2);
  canvas.repaint();
  Frame typed = base;
  const Figures typing = Measure(canvas, stats, [&](int i) {
    const int left = 200 + 24 * (i % 40);
    for (int y = 500; y < 520; ++y) {
      std::fill_n(typed.row(y) + size_t(left) * 4, 24 * 4, uint8_t(i * 5));
    }
    typed.frame_number = uint64_t(i);
    typed.dirty = {{left, 500, left + 24, 520}};
    return std::make_shared<const Frame>(typed);
  });
  std::printf(
      "{\"full_1080p_to_720p_paint_ms\":%.3f,\"full_repaint_ms\":%.3f,"
      "\"typing_paint_ms\":%.3f,\"typing_repaint_ms\":%.3f}\n",
      full.paint_ms, full.repaint_ms, typing.paint_ms, typing.repaint_ms);
  if (argc > 1) {
    const std::string dir = argv[1];
    full_shot.save(QString::fromStdString(dir + "/viewer-full.png"));
    canvas.grab().toImage().save(
        QString::fromStdString(dir + "/viewer-typing.png"));
    SaveWindowPictures(dir);
  }
  return 0;
}

}  // namespace
}  // namespace solvanexus

int main(int argc, char** argv) { return solvanexus::Run(argc, argv); }
