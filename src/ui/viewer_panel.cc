/*
 * Lays out the viewer's top bar of buttons and status above the canvas, and switches fullscreen,
 * the reveal band and input forwarding. StartView, EndView, ToggleFullscreen, SetSettingsOpen and
 * SetRevealed change the shared flags (mode_, control_, fullscreen_, revealed_, settings_open_)
 * and then call UpdateInput and Relayout. Those two derive the canvas's input state, its top band,
 * the geometry and the bar's visibility from the flags alone. Command keys reach OnCommandKey from
 * the canvas or through keyPressEvent, and the status is refreshed each second while a view runs
 * and on each counted frame.
 */
#include "ui/viewer_panel.h"

#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

namespace solvanexus {
namespace {

// Height in pixels of the band at the top of the fullscreen picture where the mouse reveals the
// bar; once revealed, the whole bar height keeps it open.
constexpr int kRevealLine = 8;

// The buttons take no focus, so a click leaves the keyboard focus where it was, normally on the
// canvas.
QPushButton* TopBarButton(QWidget* bar, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, bar);
  button->setGeometry(geometry);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

// Button positions are fixed pixels within the bar; only the diagnostics button and the status are
// resized later, in Relayout.
ViewerPanel::ViewerPanel(QWidget* parent)
    : QWidget(parent),
      canvas_(new ViewerCanvas(this)),
      top_bar_(new QWidget(this)) {
  top_bar_->setAutoFillBackground(true);
  QPalette palette = top_bar_->palette();
  palette.setColor(QPalette::Window, Qt::white);
  top_bar_->setPalette(palette);
  fullscreen_button_ =
      TopBarButton(top_bar_, "На весь экран • F11", {12, 8, 186, 36});
  settings_button_ = TopBarButton(top_bar_, "Настройки", {210, 8, 170, 36});
  end_button_ = TopBarButton(top_bar_, "Завершить • F12", {394, 8, 225, 36});
  chat_button_ = TopBarButton(top_bar_, "Чат", {632, 8, 100, 36});
  exchange_button_ = TopBarButton(top_bar_, "Файлы / текст", {740, 8, 120, 36});
  diagnostics_button_ =
      TopBarButton(top_bar_, "Диагностика · F9", {870, 8, 160, 36});
  status_ = new QLabel(top_bar_);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  connect(fullscreen_button_, &QPushButton::clicked, this,
          &ViewerPanel::ToggleFullscreen);
  connect(settings_button_, &QPushButton::clicked, this,
          &ViewerPanel::SettingsToggled);
  connect(end_button_, &QPushButton::clicked, this, &ViewerPanel::EndRequested);
  connect(chat_button_, &QPushButton::clicked, this,
          &ViewerPanel::ChatRequested);
  connect(exchange_button_, &QPushButton::clicked, this,
          &ViewerPanel::ExchangeRequested);
  connect(diagnostics_button_, &QPushButton::clicked, this,
          &ViewerPanel::DiagnosticsRequested);
  connect(canvas_, &ViewerCanvas::CommandKey, this, &ViewerPanel::OnCommandKey);
  connect(canvas_, &ViewerCanvas::MouseMoved, this, &ViewerPanel::OnMouseMoved);
  // The one-second tick keeps the FPS figure moving even when no frame arrives; StartView and
  // EndView start and stop it.
  status_timer_.setInterval(1000);
  connect(&status_timer_, &QTimer::timeout, this, &ViewerPanel::RefreshStatus);
  Relayout();
}

void ViewerPanel::StartView(ViewMode mode, bool control) {
  mode_ = mode;
  control_ = control;
  // Restarting the counter and the clock together makes the FPS count only this view's frames over
  // this view's time.
  frames_ = 0;
  view_clock_.start();
  if (mode_ == ViewMode::kNone) {
    status_timer_.stop();
  } else {
    status_timer_.start();
  }
  UpdateInput();
  RefreshStatus();
  Relayout();
  canvas_->setFocus(Qt::OtherFocusReason);
}

void ViewerPanel::EndView() {
  // Runs first so the window gets its saved geometry back before the view state is cleared.
  if (fullscreen_) ToggleFullscreen();
  mode_ = ViewMode::kNone;
  control_ = false;
  settings_open_ = false;
  settings_button_->setText("Настройки");
  status_timer_.stop();
  UpdateInput();
  canvas_->ClearFrame();
  Relayout();
}

void ViewerPanel::CountFrame() {
  ++frames_;
  RefreshStatus();
}

QString ViewerPanel::status_text() const {
  if (mode_ == ViewMode::kHost) return "Показ экрана • Ctrl+Alt+F10 — стоп";
  const qint64 seconds =
      view_clock_.isValid() ? view_clock_.elapsed() / 1000 : 0;
  // Whole frames over whole seconds, truncated: 95 frames after 3.9 s gives 95 / 3 = 31, and the
  // first second shows 0.
  const uint64_t fps = seconds > 0 ? frames_ / uint64_t(seconds) : 0;
  return QString("Просмотр • %1 FPS").arg(fps);
}

void ViewerPanel::RefreshStatus() {
  const QString text = status_text();
  // The label shows as much as fits its width; the tooltip keeps the whole text.
  status_->setText(status_->fontMetrics().elidedText(text, Qt::ElideRight,
                                                     status_->width()));
  status_->setToolTip(text);
}

void ViewerPanel::ToggleFullscreen() {
  // Switching on needs a view; switching off is always allowed, which EndView relies on.
  if (!fullscreen_ && mode_ == ViewMode::kNone) return;
  QWidget* window = this->window();
  if (!fullscreen_) {
    saved_geometry_ = window->geometry();
    // The screen the window is on now, all of it (not the work area).
    if (QScreen* screen = window->screen()) {
      window->setGeometry(screen->geometry());
    }
    window->showFullScreen();
  } else {
    window->showNormal();
    // Puts back the geometry saved when fullscreen was entered.
    window->setGeometry(saved_geometry_);
  }
  // Fullscreen and settings over the view exclude each other, and the signal lets the window close
  // the dashboard.
  if (settings_open_) {
    settings_open_ = false;
    settings_button_->setText("Настройки");
    emit SettingsToggled();
  }
  // Flipped only after the window calls, so the texts, input and layout below see the new state;
  // the bar starts hidden.
  fullscreen_ = !fullscreen_;
  revealed_ = false;
  fullscreen_button_->setText(fullscreen_ ? "Выйти • F11"
                                          : "На весь экран • F11");
  canvas_->set_escape_is_command(fullscreen_);
  UpdateInput();
  Relayout();
  canvas_->setFocus(Qt::OtherFocusReason);
}

void ViewerPanel::SetSettingsOpen(bool open) {
  // Leaves fullscreen before settings_open_ is set, because ToggleFullscreen would otherwise close
  // the settings being opened.
  if (open && fullscreen_) ToggleFullscreen();
  settings_open_ = open;
  settings_button_->setText(open ? "Скрыть настройки" : "Настройки");
  UpdateInput();
  Relayout();
}

bool ViewerPanel::top_bar_shown() const {
  return mode_ != ViewMode::kNone &&
         (!fullscreen_ || revealed_ || settings_open_);
}

void ViewerPanel::UpdateInput() {
  canvas_->SetInputEnabled(mode_ == ViewMode::kViewer && control_ &&
                           !settings_open_);
  // Moves over the band are not forwarded: 0 in a window, the reveal line while the bar is hidden,
  // the bar's height once shown.
  canvas_->set_top_band(!fullscreen_ ? 0
                        : revealed_  ? kTopBarHeight
                                     : kRevealLine);
}

void ViewerPanel::OnMouseMoved(QPoint position) {
  if (!fullscreen_) return;
  // Enter below the reveal line, leave only below the bar: at y = 20 a hidden bar stays hidden and
  // a shown one stays shown.
  SetRevealed(position.y() < (revealed_ ? kTopBarHeight : kRevealLine));
}

void ViewerPanel::SetRevealed(bool revealed) {
  // Returning here spares a relayout on every mouse move that leaves the state unchanged.
  if (revealed == revealed_) return;
  revealed_ = revealed;
  UpdateInput();
  Relayout();
}

void ViewerPanel::OnCommandKey(int key) {
  switch (key) {
    case Qt::Key_F9:
      emit DiagnosticsRequested();
      break;
    case Qt::Key_F11:
      ToggleFullscreen();
      break;
    case Qt::Key_F12:
      emit EndRequested();
      break;
    case Qt::Key_Escape:
      if (fullscreen_) ToggleFullscreen();
      break;
  }
}

// Escape is taken here only in fullscreen; otherwise it, like any other key, goes to QWidget's
// default handling.
void ViewerPanel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_F9 || key == Qt::Key_F11 || key == Qt::Key_F12 ||
      (key == Qt::Key_Escape && fullscreen_)) {
    OnCommandKey(key);
    return;
  }
  QWidget::keyPressEvent(event);
}

void ViewerPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void ViewerPanel::Relayout() {
  const int w = width();
  const int view_top = fullscreen_ ? 0 : kTopBarHeight;
  // In a window the canvas sits below the bar; in fullscreen it covers the panel and the bar
  // overlays it.
  canvas_->setGeometry(0, view_top, w, std::max(height() - view_top, 0));
  top_bar_->setGeometry(0, 0, w, kTopBarHeight);
  // At w = 960 the button gets 80 pixels; it reaches its full 160 at 1040 and has no width at 880
  // or less.
  const int diagnostics_width = std::clamp(w - 880, 0, 160);
  diagnostics_button_->setGeometry(870, 8, diagnostics_width, 36);
  // The status follows the last button rather than lying under two of them.
  const int status_left = 870 + diagnostics_width + 12;
  // At w = 1280: status_left = 870 + 160 + 12 = 1042, width 226.
  status_->setGeometry(status_left, 0, std::max(w - 12 - status_left, 0),
                       kTopBarHeight);
  top_bar_->setVisible(top_bar_shown());
  // Keeps the bar above the canvas, which covers it in fullscreen.
  top_bar_->raise();
  // Elision depends on the new width.
  RefreshStatus();
}

}  // namespace solvanexus
