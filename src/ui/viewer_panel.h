#ifndef SOLVANEXUS_UI_VIEWER_PANEL_H_
#define SOLVANEXUS_UI_VIEWER_PANEL_H_

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "ui/dashboard_layout.h"
#include "ui/viewer_canvas.h"

namespace solvanexus {

// What the viewer shows.
enum class ViewMode : uint8_t {
  kNone,     // No view: the panel stays hidden.
  kViewer,   // A Viewer session's partner screen.
  kHost,     // This computer shows its screen in a session.
  kPreview,  // The local preview ("Тест видео", "Мой экран").
};

// The viewer: a white top bar 54 pixels high with the session buttons and a
// one-line status, and below it the canvas with the picture. In fullscreen
// the window covers its current screen, the canvas the whole of it, and the
// top bar slides in over the picture (without rescaling it) while the mouse
// is at the top edge: y below 8, or below 54 once revealed. Settings over
// the view pause remote input. Status: "Показ экрана • Ctrl+Alt+F10 — стоп"
// for a Host, else "Просмотр • N FPS" (whole frames counted since the view
// started per elapsed second). Window thread only.
class ViewerPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ViewerPanel(QWidget* parent = nullptr);

  ViewerCanvas* canvas() const { return canvas_; }

  // A view starts: the frame counter and FPS clock restart. `control`: a
  // Viewer session whose rights include control (input is forwarded).
  void StartView(ViewMode mode, bool control = false);
  // The view ends: fullscreen is left and no picture remains.
  void EndView();
  ViewMode mode() const { return mode_; }

  // Counts one frame (a frame-ready of a Viewer session or the preview).
  void CountFrame();
  uint64_t frame_count() const { return frames_; }
  QString status_text() const;

  // F11, the fullscreen button, Esc while fullscreen; nothing without a
  // view unless fullscreen is on. Closes settings over the view.
  void ToggleFullscreen();
  bool fullscreen() const { return fullscreen_; }
  bool top_bar_shown() const;

  // The dashboard over the view (command 121): pauses remote input.
  void SetSettingsOpen(bool open);
  bool settings_open() const { return settings_open_; }

  // The buttons, for the window that routes their commands.
  QPushButton* fullscreen_button() const { return fullscreen_button_; }
  QPushButton* settings_button() const { return settings_button_; }

 signals:
  void EndRequested();  // "Завершить • F12", F12.
  void SettingsToggled();  // "Настройки" / "Скрыть настройки".
  void ChatRequested();         // "Чат".
  void ExchangeRequested();     // "Файлы / текст".
  void DiagnosticsRequested();  // "Диагностика · F9", F9.

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCommandKey(int key);
  void OnMouseMoved(QPoint position);
  void SetRevealed(bool revealed);
  void UpdateInput();
  void Relayout();
  void RefreshStatus();

  ViewerCanvas* canvas_;
  QWidget* top_bar_;
  QPushButton* fullscreen_button_;
  QPushButton* settings_button_;
  QPushButton* end_button_;
  QPushButton* chat_button_;
  QPushButton* exchange_button_;
  QPushButton* diagnostics_button_;
  QLabel* status_;
  QTimer status_timer_;

  ViewMode mode_ = ViewMode::kNone;
  bool control_ = false;
  bool fullscreen_ = false;
  bool revealed_ = false;
  bool settings_open_ = false;
  QRect saved_geometry_;
  uint64_t frames_ = 0;
  QElapsedTimer view_clock_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_VIEWER_PANEL_H_
