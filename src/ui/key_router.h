#ifndef SOLVANEXUS_UI_KEY_ROUTER_H_
#define SOLVANEXUS_UI_KEY_ROUTER_H_

#include <QObject>

namespace solvanexus {

class MainWindow;

// The program's global keys, seen before any window of the program gets
// them (installed on the application): F9 opens the diagnostics (its
// release is swallowed), F12 ends the session or preview, F11 and, in full
// screen, Esc toggle full screen. While a Viewer session shows the
// partner's screen, settings are not open over it and the main window or
// its view has the focus, every other key (Tab, Enter and the arrows
// included) goes to the partner instead of the window's navigation.
// Window thread.
class KeyRouter : public QObject {
  Q_OBJECT

 public:
  explicit KeyRouter(MainWindow& window);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MainWindow& window_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_KEY_ROUTER_H_
