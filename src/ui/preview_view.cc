/*
 * Connects a local preview to a viewer panel. The preview's worker announces frames through this
 * object's own notifier and display, and OnNotice takes each frame on the window thread. It shows
 * the frame only while the panel is still in preview mode.
 */
#include "ui/preview_view.h"

namespace solvanexus {

PreviewView::PreviewView(ViewerPanel& panel, LocalPreviewOptions options)
    : panel_(panel), display_(&notifier_), preview_(display_, options) {
  connect(&notifier_, &WindowNotifier::Notice, this, &PreviewView::OnNotice);
}

void PreviewView::Start(PreviewMode mode) {
  preview_.Start(mode);
  panel_.canvas()->ClearFrame();
  panel_.StartView(ViewMode::kPreview);
}

void PreviewView::Stop() {
  preview_.Stop();
  if (panel_.mode() == ViewMode::kPreview) panel_.EndView();
}

void PreviewView::OnNotice(SessionNotice notice) {
  if (notice.event != SessionEvent::kFrameReady) return;
  const FramePtr frame = display_.Take();
  if (panel_.mode() != ViewMode::kPreview) return;
  // A null frame means the preview failed to make one, so the canvas shows the preview's error
  // text instead.
  if (!frame) {
    panel_.canvas()->ClearFrame(QString::fromStdString(preview_.error_text()));
    return;
  }
  if (!preview_.running()) return;  // Stopped since it was made.
  panel_.canvas()->ShowFrame(frame, /*session=*/false, 0);
  panel_.CountFrame();
}

}  // namespace solvanexus
