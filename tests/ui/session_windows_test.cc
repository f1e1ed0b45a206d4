/*
 * Plugs SessionWindows into a real MainWindow, built with a fake hotkey marked unavailable, and
 * drives it through the window's commands and through the chat and exchange objects. Opening
 * diagnostics must show the named performance window. Enabling the exchange must start clipboard
 * polling and enable its control. Disabling it must stop polling and put the end notice in the
 * status. A received chat line must create the chat window.
 */
#include "ui/session_windows.h"

#include <QApplication>
#include <QTest>

#include "base/rights.h"
#include "chat_fixture.h"
#include "ui/fake_hotkey.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

// The session windows plugged into a real main window: its commands open
// them, and the notices of the chat and the exchange reach them.
class SessionWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void PluggedIntoTheMainWindow() {
    SessionState state;
    testing::FakeHotkey hotkey;
    hotkey.available = false;
    MainWindow window(state, hotkey);
    auto* windows = new SessionWindows(window);
    window.show();

    window.parts().open_diagnostics();
    QVERIFY(windows->diagnostics().isVisible());
    QCOMPARE(windows->diagnostics().objectName(),
             QString("SolvanexusPerformance"));

    windows->exchange().EnableExchange(kExchangeFiles | kExchangeClipboard,
                                       ExchangeSide::kHost);
    // QTRY_VERIFY keeps processing events until the condition holds, so polling may start after
    // EnableExchange returns and the check still passes.
    QTRY_VERIFY(windows->exchange_ui().polling_clipboard());
    QVERIFY(window.control(Ctl::kExchange)->isEnabled());
    window.parts().open_exchange();
    QVERIFY(windows->exchange_ui().window()->isVisible());
    windows->exchange().DisableExchange();
    QTRY_VERIFY(!windows->exchange_ui().polling_clipboard());
    QCOMPARE(windows->exchange_ui().window()->status->text(),
             QString("Обмен недоступен: сеанс завершён."));

    Chat& chat = windows->chat();
    chat.ResetChat();
    chat.set_chat_allowed(true);
    chat.ReceiveChat(testing::Bytes("Привет"));
    // The chat window is only created once the message arrives, so the slot waits for it to exist
    // before reading its transcript.
    QTRY_VERIFY(windows->chat_ui().window() != nullptr);
    QVERIFY(windows->chat_ui().window()->transcript()->toPlainText().contains(
        "Партнёр: Привет"));
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::SessionWindowsTest, "session_windows_test");
#include "session_windows_test.moc"
