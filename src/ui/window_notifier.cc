#include "ui/window_notifier.h"

#include <QMetaObject>

namespace solvanexus {

WindowNotifier::WindowNotifier(QObject* parent) : QObject(parent) {}

void WindowNotifier::Deliver(const SessionNotice& notice) {
  // Queued even on the window thread, so a notice never re-enters the
  // window from inside the code that raised it.
  QMetaObject::invokeMethod(
      this, [this, notice] { emit Notice(notice); }, Qt::QueuedConnection);
}

}  // namespace solvanexus
