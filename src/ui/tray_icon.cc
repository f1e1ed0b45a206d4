/*
 * Builds the tray tooltip and program icon and runs the tray icon. The menu exists from the start;
 * the QSystemTrayIcon is created by Ensure only in tray mode and when a tray exists, and Remove
 * destroys it. A one-second timer polls tray availability, since no signal reports it. On a change
 * it refreshes the window and, in tray mode, rebuilds the icon, bringing the window forward when
 * that fails.
 */
#include "ui/tray_icon.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include "ui/main_window.h"
#include "ui/ui_style.h"

namespace solvanexus {

QString TrayTooltip(bool host_active, bool viewer_active,
                    bool session_running) {
  // Checked in order: host over viewer over a waiting session, so with host and viewer both active
  // the host suffix wins.
  const char* suffix = host_active ? " — ваш экран доступен партнёру"
                       : viewer_active ? " — подключено"
                       : session_running ? " — ожидание подключения"
                                         : " — готово";
  return (QStringLiteral("Solvanexus") + QString::fromUtf8(suffix)).left(127);
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is drawn separately. At 32: a square from 0.5 to 31.5, corner radius 8, letter 20 px
  // (32 × 5 / 8).
  for (int size : {16, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintRoundRect(painter, QRectF(0.5, 0.5, size - 1, size - 1), size / 4.0,
                   ui_colour::kText, ui_colour::kText);
    QFont font = HeadingFont();
    font.setPixelSize(size * 5 / 8);
    painter.setFont(font);
    painter.setPen(ui_colour::kAccent);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter,
                     QStringLiteral("S"));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

TrayIcon::TrayIcon(MainWindow& window)
    : QObject(&window), window_(window), menu_(std::make_unique<QMenu>()) {
  // With no session, opens the local users window only if that part has been set.
  menu_->addAction(QStringLiteral("Solvanexus"), &window_, [this] {
    if (window_.session_running()) {
      window_.RestoreAndRaise();
    } else if (window_.parts().open_local_users) {
      window_.parts().open_local_users();
    }
  });
  end_session_ = menu_->addAction(QString::fromUtf8("Завершить сеанс"),
                                  &window_, [this] { window_.EndSession(); });
  menu_->addSeparator();
  menu_->addAction(QString::fromUtf8("Выйти"), &window_,
                   [this] { window_.Quit(); });
  // The enabled state is recomputed just before each showing, so it never goes stale.
  connect(menu_.get(), &QMenu::aboutToShow, this, &TrayIcon::UpdateMenu);
  UpdateMenu();
  tray_available_ = QSystemTrayIcon::isSystemTrayAvailable();
  connect(&tray_watch_, &QTimer::timeout, this, &TrayIcon::WatchTrayHost);
  tray_watch_.start(1000);
}

TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::Ensure() {
  // Order matters: tray mode off always fails, an existing icon always succeeds, and only then is
  // the tray checked.
  if (!tray_mode_) return false;
  if (present_) return true;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  // A child of this object, so it also goes when this object does.
  icon_ = new QSystemTrayIcon(ProgramIcon(), this);
  icon_->setToolTip(QStringLiteral("Solvanexus"));
  icon_->setContextMenu(menu_.get());
  connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
  connect(icon_, &QSystemTrayIcon::messageClicked, this, [this] {
    window_.RestoreAndRaise();
    if (window_.state().chat_allowed) emit OpenChatRequested();
  });
  icon_->show();
  present_ = true;
  return true;
}

void TrayIcon::Remove() {
  if (!icon_) return;
  icon_->hide();
  // deleteLater defers the deletion until control returns to the event loop; the pointer is
  // cleared at once so Ensure can build a new icon.
  icon_->deleteLater();
  icon_ = nullptr;
  present_ = false;
}

void TrayIcon::ShowBalloon(const QString& title, const QString& text) {
  // A balloon creates the icon if absent; with no icon possible it is dropped.
  if (!Ensure()) return;
  icon_->showMessage(title.left(63), text.left(255),
                     QSystemTrayIcon::Information);
}

QString TrayIcon::tooltip() const {
  const SessionState& state = window_.state();
  return TrayTooltip(state.host_session_active, state.viewer_session_active,
                     window_.session_running());
}

void TrayIcon::UpdateTooltip() {
  // Without an icon there is nothing to update; Ensure gives a new icon the plain program name.
  if (tray_mode_ && present_) icon_->setToolTip(tooltip());
}

void TrayIcon::UpdateMenu() {
  end_session_->setEnabled(window_.session_running() ||
                           window_.local_preview());
}

void TrayIcon::WatchTrayHost() {
  const bool available = QSystemTrayIcon::isSystemTrayAvailable();
  if (available == tray_available_) return;
  tray_available_ = available;
  // The window refreshes whether or not tray mode is on.
  window_.Refresh();
  if (!tray_mode_) return;
  Remove();
  // The tray is gone or has changed; if no icon can be shown now, the hidden window would be
  // unreachable.
  if (!Ensure()) window_.RestoreAndRaise();
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  // Only a double click restores; a single click does nothing here.
  if (reason == QSystemTrayIcon::DoubleClick) window_.RestoreAndRaise();
}

}  // namespace solvanexus
