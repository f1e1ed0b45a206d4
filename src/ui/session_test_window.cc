/*
 * Builds a real main window with a MainViewer child for measurement tests and records each frame
 * the viewer's canvas shows for the first time. Parts keeps construction order fixed: application,
 * hotkey, window, then viewer. A listener on the window's Notice signal runs after the viewer has
 * handled the notice. Pump runs the event loop and hands over what was recorded.
 */
#include "ui/session_test_window.h"

#include <QEventLoop>
#include <QTimer>

#include "platform/safety_hotkey.h"
#include "ui/dashboard_layout.h"
#include "ui/desktop_application.h"
#include "ui/main_viewer.h"
#include "ui/main_window.h"

namespace solvanexus {

struct SessionTestWindow::Parts {
  Parts(SessionState& state, ViewerInput& input, RemotePointerStore& pointer)
      : hotkey(MakeSafetyHotkey()),
        window(state, *hotkey),
        viewer(new MainViewer(window, input, pointer)) {}

  DesktopApplication application;  // First made, last gone.
  std::unique_ptr<SafetyHotkey> hotkey;
  MainWindow window;
  MainViewer* viewer;  // A child of the window.
  FramePtr last;       // The frame shown last.
  std::vector<FramePtr> shown;
};

SessionTestWindow::SessionTestWindow(SessionState& state, ViewerInput& input,
                                     RemotePointerStore& pointer)
    : parts_(std::make_unique<Parts>(state, input, pointer)) {
  MainWindow& window = parts_->window;
  window.resize(1280, 720 + kTopBarHeight);
  QObject::connect(&window, &MainWindow::Notice, &window,
                   [parts = parts_.get()](SessionNotice notice) {
                     // The viewer has handled it already.
                     const FramePtr& frame = parts->viewer->canvas()->frame();
                     // Counts only kFrameReady notices whose canvas frame differs from the one
                     // recorded last, so a notice that leaves the same frame on screen adds
                     // nothing.
                     if (notice.event == SessionEvent::kFrameReady && frame &&
                         frame != parts->last) {
                       parts->last = frame;
                       parts->shown.push_back(frame);
                     }
                   });
  window.show();
}

SessionTestWindow::~SessionTestWindow() = default;

SessionNotifier& SessionTestWindow::notifier() {
  return parts_->window.notifier();
}

FrameDisplay& SessionTestWindow::display() {
  return parts_->window.frame_display();
}

MainWindow& SessionTestWindow::window() { return parts_->window; }

ViewerCanvas& SessionTestWindow::canvas() { return *parts_->viewer->canvas(); }

std::vector<FramePtr> SessionTestWindow::Pump(std::chrono::milliseconds wait) {
  QEventLoop loop;
  // A single-shot timer quits the local loop after `wait`, so Pump always runs for the full time
  // however many frames arrive.
  QTimer::singleShot(wait, &loop, &QEventLoop::quit);
  loop.exec();
  // Hands over the collected frames and leaves the list empty for the next call.
  return std::exchange(parts_->shown, {});
}

}  // namespace solvanexus
