#include "ui/window_notifier.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <thread>
#include <vector>

#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

class WindowNotifierTest : public QObject {
  Q_OBJECT

 private slots:
  // Notices from a worker thread arrive on the window thread in order, only
  // when the event loop runs, and frame-ready stays coalesced until taken.
  void DeliversInOrderOnWindowThreadAndCoalescesFrames() {
    WindowNotifier notifier;
    std::vector<SessionNotice> seen;
    bool on_window_thread = true;
    QObject::connect(
        &notifier, &WindowNotifier::Notice, [&](SessionNotice notice) {
          on_window_thread &= QThread::currentThread() == notifier.thread();
          seen.push_back(notice);
        });
    std::thread worker([&] {
      notifier.FrameReady();
      notifier.StatusChanged();
      notifier.FrameReady();  // Coalesced: the first is not taken yet.
      notifier.TranscriptChanged(true, 7);
      notifier.PointerChanged();
      notifier.PointerChanged();
    });
    worker.join();
    QVERIFY(seen.empty());
    QCoreApplication::processEvents();
    const std::vector<SessionNotice> expected = {
        {SessionEvent::kFrameReady},
        {SessionEvent::kStatusChanged},
        {SessionEvent::kTranscriptChanged, true, 7},
        {SessionEvent::kPointerChanged}};
    QVERIFY(seen == expected);
    QVERIFY(on_window_thread);

    notifier.TakeFrameReady();
    notifier.FrameReady();
    QCoreApplication::processEvents();
    QCOMPARE(seen.size(), expected.size() + 1);
    QVERIFY(seen.back() == SessionNotice{SessionEvent::kFrameReady});
  }

  void DropsNoticesQueuedForADestroyedWindow() {
    auto* notifier = new WindowNotifier;
    notifier->StatusChanged();
    delete notifier;
    QCoreApplication::processEvents();  // Must not touch the freed object.
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_GUILESS_MAIN(solvanexus::WindowNotifierTest, "window_notifier_test");
#include "window_notifier_test.moc"
