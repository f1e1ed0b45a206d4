#ifndef SOLVANEXUS_UI_TRAY_ICON_H_
#define SOLVANEXUS_UI_TRAY_ICON_H_

#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

namespace solvanexus {

class MainWindow;

// "Solvanexus" and the state of the session, at most 127 characters.
QString TrayTooltip(bool host_active, bool viewer_active, bool session_running);

// The program's icon: the logo letter on its dark rounded square.
QIcon ProgramIcon();

// The notification-area icon of the desktop program: tooltip, balloon and
// menu ("Solvanexus", "Завершить сеанс", "Выйти"). In tray mode the window
// hides into it instead of closing. The desktop announces no tray host
// coming or going, so its presence is looked at every second; on a change
// the icon is made afresh, and when that fails the window comes back to
// the front (it could not be reached from a tray that is gone). Window
// thread.
class TrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TrayIcon(MainWindow& window);
  ~TrayIcon() override;

  // Tray mode is on for every interactive start; off, the icon is never
  // shown and the window closes normally.
  void set_tray_mode(bool on) { tray_mode_ = on; }
  bool tray_mode() const { return tray_mode_; }

  // Shows the icon unless it is present; false in tray mode off or when the
  // desktop has no notification area.
  bool Ensure();
  void Remove();
  bool present() const { return present_; }
  // The desktop has a notification area (looked at every second).
  bool available() const { return tray_available_; }
  // A notice next to the icon (title at most 63, text at most 255
  // characters); clicking it brings the window and, in a chat session, the
  // chat forward.
  void ShowBalloon(const QString& title, const QString& text);
  void UpdateTooltip();
  QString tooltip() const;
  QMenu* menu() const { return menu_.get(); }

 signals:
  // The balloon was clicked while chat is allowed.
  void OpenChatRequested();

 private:
  void OnActivated(QSystemTrayIcon::ActivationReason reason);
  void UpdateMenu();
  void WatchTrayHost();

  MainWindow& window_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_ = nullptr;
  QAction* end_session_ = nullptr;
  QTimer tray_watch_;
  bool tray_available_ = false;
  bool tray_mode_ = true;
  bool present_ = false;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_TRAY_ICON_H_
