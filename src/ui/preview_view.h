#ifndef SOLVANEXUS_UI_PREVIEW_VIEW_H_
#define SOLVANEXUS_UI_PREVIEW_VIEW_H_

#include <QObject>

#include "session/local_preview.h"
#include "ui/viewer_panel.h"
#include "ui/window_notifier.h"

namespace solvanexus {

// The local preview in the viewer: its worker runs as long as this object,
// Start shows its frames in `panel` (counted for the FPS display) and Stop
// (also "Завершить • F12") ends it with no frame left on screen. A frame
// that cannot be made leaves the error text in the view. Window thread.
class PreviewView : public QObject {
  Q_OBJECT

 public:
  explicit PreviewView(ViewerPanel& panel, LocalPreviewOptions options = {});

  // Ends any preview first; the frame counter and FPS clock restart.
  void Start(PreviewMode mode);
  void Stop();
  bool running() const { return preview_.running(); }

 private:
  void OnNotice(SessionNotice notice);

  ViewerPanel& panel_;
  WindowNotifier notifier_;
  FrameDisplay display_;
  LocalPreview preview_;  // Last: its worker stops first.
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_PREVIEW_VIEW_H_
