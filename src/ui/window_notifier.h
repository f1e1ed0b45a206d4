#ifndef SOLVANEXUS_UI_WINDOW_NOTIFIER_H_
#define SOLVANEXUS_UI_WINDOW_NOTIFIER_H_

#include <QObject>

#include "platform/session_notifier.h"

namespace solvanexus {

// The notifier of the desktop program: every notice, delivered from any
// thread, becomes a queued call on the thread this object lives on (the
// window thread), where `Notice` is emitted in delivery order. Frame-ready
// and pointer-changed keep their coalescing: the slot handling them calls
// TakeFrameReady / TakePointerChanged before reading the frame or pointer.
// Notices still queued when the object is destroyed are dropped.
class WindowNotifier final : public QObject, public SessionNotifier {
  Q_OBJECT

 public:
  explicit WindowNotifier(QObject* parent = nullptr);

 signals:
  void Notice(solvanexus::SessionNotice notice);

 protected:
  void Deliver(const SessionNotice& notice) override;
};

}  // namespace solvanexus

Q_DECLARE_METATYPE(solvanexus::SessionNotice)

#endif  // SOLVANEXUS_UI_WINDOW_NOTIFIER_H_
