#include "ui/session_test_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>

#include "base/rights.h"
#include "ui/desktop_application.h"
#include "ui/viewer_panel.h"
#include "ui/window_notifier.h"

namespace solvanexus {

struct SessionTestWindow::Parts {
  DesktopApplication application;  // First made, last gone.
  WindowNotifier notifier;
  ViewerPanel panel;
  FrameDisplay* display = nullptr;
  RemotePointerStore* pointer = nullptr;
  std::vector<FramePtr> shown;
};

SessionTestWindow::SessionTestWindow(bool host, SessionStats& stats) {
  parts_ = std::make_unique<Parts>();
  ViewerPanel& panel = parts_->panel;
  panel.setWindowTitle("Solvanexus");
  panel.resize(1280, 720 + kTopBarHeight);
  panel.canvas()->set_stats(&stats);
  panel.StartView(host ? ViewMode::kHost : ViewMode::kViewer);
  QObject::connect(
      &parts_->notifier, &WindowNotifier::Notice, &panel,
      [parts = parts_.get()](SessionNotice notice) {
        if (notice.event == SessionEvent::kPointerChanged) {
          parts->notifier.TakePointerChanged();
          if (parts->pointer) {
            parts->panel.canvas()->SetPointer(parts->pointer->Get());
          }
        } else if (notice.event == SessionEvent::kFrameReady &&
                   parts->display) {
          FramePtr frame = parts->display->Take();
          if (!frame || frame == parts->panel.canvas()->frame()) return;
          parts->panel.canvas()->ShowFrame(frame, true, 1);
          parts->panel.CountFrame();
          parts->shown.push_back(std::move(frame));
        }
      });
  panel.show();
}

SessionTestWindow::~SessionTestWindow() = default;

SessionNotifier& SessionTestWindow::notifier() { return parts_->notifier; }

void SessionTestWindow::ShowViewer(FrameDisplay& display,
                                   RemotePointerStore& pointer,
                                   ViewerInput& input) {
  parts_->display = &display;
  parts_->pointer = &pointer;
  ViewerCanvas* canvas = parts_->panel.canvas();
  canvas->set_input_sink([&input](const InputEvent& event, bool ctrl_held) {
    input.QueueInput(event.action, event.x, event.y, event.key, ctrl_held);
  });
  parts_->panel.StartView(ViewMode::kViewer, /*control=*/true);
}

std::vector<FramePtr> SessionTestWindow::Pump(std::chrono::milliseconds wait) {
  QEventLoop loop;
  QTimer::singleShot(wait, &loop, &QEventLoop::quit);
  loop.exec();
  return std::exchange(parts_->shown, {});
}

}  // namespace solvanexus
