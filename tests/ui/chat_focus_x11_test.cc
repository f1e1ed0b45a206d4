// The chat's focus rule on a real X server with a window manager: an
// incoming message shows the chat window but the keyboard stays where it
// was, and the main window asks for attention instead.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <memory>

#include "chat_fixture.h"
#include "x11_window_manager.h"

namespace solvanexus {
namespace {

using testing::Bytes;
using testing::ChatFixture;

testing::ManagedX11Screen* screen = nullptr;

class ChatFocusX11Test : public QObject {
  Q_OBJECT

 private slots:
  // With the main window in front the focus stays in its field; with
  // another window in front the focus stays there and the main window asks
  // for attention (the toolkit never alerts the active window).
  void IncomingMessageKeepsTheKeyboard() {
    ChatFixture f;
    f.ShowMainWithFocus();
    f.chat->ReceiveChat(Bytes("Привет"));
    f.Deliver();
    ChatWindow* window = f.controller->window();
    QVERIFY(window != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Time for the window manager to act on the new window, if it would.
    QTest::qWait(500);
    QCOMPARE(QApplication::activeWindow(), &f.main);
    QCOMPARE(QApplication::focusWidget(), f.field);

    window->hide();
    QWidget other;
    auto* other_field = new QLineEdit(&other);
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other_field->setFocus();
    QVERIFY(!screen->DemandsAttention(f.main.winId()));
    f.clock.Advance(std::chrono::seconds(1));
    f.chat->ReceiveChat(Bytes("Ещё"));
    f.Deliver();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::qWait(500);
    QCOMPARE(QApplication::activeWindow(), &other);
    QCOMPARE(QApplication::focusWidget(), other_field);
    QVERIFY(QTest::qWaitFor(
        [&] { return screen->DemandsAttention(f.main.winId()); }, 2000));
  }
};

}  // namespace
}  // namespace solvanexus

int main(int argc, char** argv) {
  solvanexus::testing::ManagedX11Screen screen;
  solvanexus::screen = &screen;
  QApplication app(argc, argv);
  solvanexus::ChatFocusX11Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "chat_focus_x11_test.moc"
