/*
 * Filters key presses and releases aimed at widgets. F9, F12 and F11 trigger window actions, and
 * Esc leaves full screen. While a Viewer session is active, other keys reaching the main window or
 * its view go to the remote-key handler, whose result decides whether Qt sees them.
 */
#include "ui/key_router.h"

#include <QApplication>
#include <QKeyEvent>

#include "ui/main_window.h"

namespace solvanexus {

KeyRouter::KeyRouter(MainWindow& window) : QObject(&window), window_(window) {}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  if (!watched->isWidgetType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool press = type == QEvent::KeyPress;
  switch (key->key()) {
    case Qt::Key_F9:
      if (press && window_.parts().open_diagnostics) {
        window_.parts().open_diagnostics();
      }
      // F9 is consumed on release too, so its release never reaches a widget. F12 and F11 releases
      // pass on.
      return true;
    case Qt::Key_F12:
      if (press) window_.EndSession();
      return press;
    case Qt::Key_F11:
      if (press) window_.ToggleFullscreen();
      return press;
    case Qt::Key_Escape:
      if (press && window_.fullscreen()) {
        window_.ToggleFullscreen();
        return true;
      }
      break;
    default:
      break;
  }
  QWidget* focus = QApplication::focusWidget();
  QWidget* view = window_.view_widget();
  // The window itself, the view or any widget inside the view counts as the main window; a field
  // in another window does not.
  const bool on_main = focus == &window_ ||
                       (view && (focus == view || view->isAncestorOf(focus)));
  if (window_.state().viewer_session_active && !window_.settings_over_view() &&
      on_main && window_.parts().remote_key) {
    return window_.parts().remote_key(key);
  }
  return false;
}

}  // namespace solvanexus
