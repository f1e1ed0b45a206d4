#ifndef SOLVANEXUS_UI_MAIN_VIEWER_H_
#define SOLVANEXUS_UI_MAIN_VIEWER_H_

#include <QObject>
#include <QPoint>

#include "session/local_preview.h"
#include "session/remote_pointer.h"
#include "session/viewer_input.h"
#include "ui/main_window.h"
#include "ui/viewer_canvas.h"

namespace solvanexus {

// The main window as the viewer. Its view area holds the canvas, which
// shows the partner's screen while a Viewer session shows it, the frames
// of the local preview ("Тест видео", "Мой экран") while one runs, and the
// window's view line otherwise (a Host session, a failed preview). The
// window's frame-ready and pointer-changed notices drive the canvas; each
// stays coalesced, as the canvas takes the frame or pointer when it
// handles one.
//
// Input: while a Viewer session with the control right shows the partner
// and settings are not open over it, the canvas forwards the mouse and the
// window's key router hands it every key but the window's own (Tab, Enter
// and the arrows included); pausing and resuming release everything on
// the Host, and so does the window's release (focus loss, tray, chat).
//
// Fullscreen: a move to the top edge (y below 8, or below 54 once shown)
// slides the top bar in over the picture without rescaling it; moves in
// that band stay local.
//
// Owns the local preview worker, which shows its frames through the
// window's frame display. A child of the window, made once before it is
// shown (the window stops any preview before it goes). Window thread.
class MainViewer final : public QObject {
  Q_OBJECT

 public:
  MainViewer(MainWindow& window, ViewerInput& input,
             RemotePointerStore& pointer, LocalPreviewOptions preview = {});

  ViewerCanvas* canvas() const { return canvas_; }
  bool preview_running() const { return preview_.running(); }

 private:
  void OnNotice(const SessionNotice& notice);
  void OnViewChanged();
  void OnMouseMoved(QPoint position);
  // A Viewer session or the local preview shows its frames.
  bool ShowsFrames() const;

  MainWindow& window_;
  ViewerInput& input_;
  RemotePointerStore& pointer_;
  ViewerCanvas* const canvas_;  // A child of the window.
  LocalPreview preview_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_MAIN_VIEWER_H_
