/*
 * Connects the window's view area to a ViewerCanvas and a LocalPreview. The constructor installs
 * the canvas, sends its input to ViewerInput, and adds key forwarding and input release to the
 * window's parts. The window's Notice signal drives OnNotice, which takes a ready frame from the
 * frame display, or the current pointer shape, and hands it to the canvas. ViewChanged drives
 * OnViewChanged, which keeps the canvas text, input state and fullscreen top band in step with the
 * window. LocalPreviewChanged starts or stops the preview, and canvas mouse moves reveal or hide
 * the top bar in fullscreen.
 */
#include "ui/main_viewer.h"

#include "ui/dashboard_layout.h"

namespace solvanexus {
namespace {

// In fullscreen, a move above this line reveals the top bar.
constexpr int kRevealLine = 8;

}  // namespace

MainViewer::MainViewer(MainWindow& window, ViewerInput& input,
                       RemotePointerStore& pointer, LocalPreviewOptions preview)
    : QObject(&window),
      window_(window),
      input_(input),
      pointer_(pointer),
      canvas_(new ViewerCanvas(&window)),
      preview_(window.frame_display(), std::move(preview)) {
  canvas_->setObjectName(QStringLiteral("viewerCanvas"));
  canvas_->set_stats(&window.state().stats);
  // Each canvas input event is queued on ViewerInput together with whether Ctrl was held.
  canvas_->set_input_sink([&input](const InputEvent& event, bool ctrl_held) {
    input.QueueInput(event.action, event.x, event.y, event.key, ctrl_held);
  });
  // The parts are copied, amended and set back whole, so the handlers already in them are kept.
  MainWindowParts parts = window.parts();
  parts.remote_key = [canvas = canvas_](QKeyEvent* key) {
    return canvas->ForwardKey(key);
  };
  parts.release_remote_input = [&input] {
    input.QueueInput(InputAction::kReleaseAll, 0, 0, 0);
  };
  window.set_parts(std::move(parts));

  connect(&window, &MainWindow::Notice, this,
          [this](SessionNotice notice) { OnNotice(notice); });
  connect(&window, &MainWindow::ViewChanged, this, &MainViewer::OnViewChanged);
  connect(&window, &MainWindow::LocalPreviewChanged, this,
          [this](bool running, bool my_screen) {
            if (running) {
              preview_.Start(my_screen ? PreviewMode::kMyScreen
                                       : PreviewMode::kVideoTest);
            } else {
              preview_.Stop();
            }
          });
  connect(canvas_, &ViewerCanvas::MouseMoved, this, &MainViewer::OnMouseMoved);
  window.SetViewWidget(canvas_);
}

bool MainViewer::ShowsFrames() const {
  return window_.state().viewer_session_active || window_.local_preview();
}

void MainViewer::OnNotice(const SessionNotice& notice) {
  switch (notice.event) {
    case SessionEvent::kFrameReady: {
      // The frame is taken before the ShowsFrames check, so a frame that will not be shown is
      // still consumed.
      const FramePtr frame = window_.frame_display().Take();
      if (!ShowsFrames()) return;
      if (!frame) {
        // Only a failed preview shows no frame.
        window_.set_view_text(QString::fromStdString(preview_.error_text()));
        return;
      }
      // The same frame pointer as the one already shown needs no new ShowFrame.
      if (frame == canvas_->frame()) return;
      canvas_->ShowFrame(frame, window_.state().viewer_session_active.load(),
                         window_.view_generation());
      return;
    }
    case SessionEvent::kPointerChanged:
      // The window's pending pointer-changed mark is cleared before the store is read.
      window_.notifier().TakePointerChanged();
      canvas_->SetPointer(pointer_.Get());
      return;
    case SessionEvent::kSessionEnded:
      canvas_->SetPointer({});  // The next session sends its own shape.
      return;
    default:
      return;
  }
}

void MainViewer::OnViewChanged() {
  // No frame stays once its session or preview is over.
  const QString line = window_.ViewLine();
  // The canvas is cleared in two cases: a frame remains after viewing has ended, or no frame is
  // shown and its text differs from the current view line.
  if ((canvas_->frame() && !ShowsFrames()) ||
      (!canvas_->frame() && canvas_->text() != line)) {
    canvas_->ClearFrame(line);
  }
  canvas_->SetInputEnabled(window_.state().viewer_session_active &&
                           input_.control() && !window_.settings_over_view());
  // The top band is 0 outside fullscreen, the full bar height while the bar is revealed, and the
  // thin kRevealLine strip otherwise.
  canvas_->set_top_band(!window_.fullscreen()        ? 0
                        : window_.top_bar_revealed() ? kTopBarHeight
                                                     : kRevealLine);
}

void MainViewer::OnMouseMoved(QPoint position) {
  if (!window_.fullscreen()) return;
  // The threshold depends on the current state. From hidden, y 5 is below kRevealLine (8) and
  // reveals the bar. Once it is revealed, any y below kTopBarHeight keeps it shown. A move at y 30
  // from hidden does not reveal it.
  window_.SetTopBarRevealed(
      position.y() <
      (window_.top_bar_revealed() ? kTopBarHeight : kRevealLine));
}

}  // namespace solvanexus
