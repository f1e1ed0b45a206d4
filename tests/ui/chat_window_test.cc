#include "ui/chat_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/rights.h"
#include "chat_fixture.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::ChatFixture;

class ChatWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Own lines and the session-start line never open the window.
  void OwnLinesOnlyRefresh() {
    ChatFixture f;
    f.ShowMainWithFocus();
    QVERIFY(f.controller->window() == nullptr);
    QCOMPARE(f.caption, QString("Чат"));
  }

  // An incoming message with the main window in front shows the chat
  // window without moving the keyboard focus.
  void IncomingMessageShowsWithoutTakingFocus() {
    ChatFixture f;
    f.ShowMainWithFocus();
    f.chat->ReceiveChat(Bytes("Привет"));
    f.Deliver();
    ChatWindow* window = f.controller->window();
    QVERIFY(window != nullptr);
    QCOMPARE(window->objectName(), QString("SolvanexusChat"));
    QVERIFY(window->isVisible());
    // The offscreen platform activates every window it shows, so what is
    // checked is the request: shown without activation, and the focus kept
    // in the main window's field.
    QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(f.main.focusWidget(), f.field);
    QVERIFY(!window->input()->hasFocus());
    QCOMPARE(window->transcript()->toPlainText(),
             QString("Сеанс начался. Переписка не сохраняется.\n\n"
                     "Партнёр: Привет\n\n"));
    QVERIFY(f.balloons.empty());
  }

  // A notice of an older epoch (posted before the reset) is ignored.
  void StaleEpochDoesNotOpenTheWindow() {
    ChatFixture f;
    f.ShowMainWithFocus();
    f.chat->ReceiveChat(Bytes("старое"));  // Queued, not yet delivered.
    f.chat->ResetChat();
    f.chat->set_chat_allowed(true);
    f.Deliver();
    QVERIFY(f.controller->window() == nullptr);
  }

  // In the tray: a balloon and a window made but not shown; minimised: a
  // window made but not shown, and the chat button marked.
  void HiddenOrMinimisedMainWindowKeepsTheChatHidden() {
    ChatFixture f;
    f.chat->ReceiveChat(Bytes("в трее"));
    f.Deliver();
    QCOMPARE(f.balloons, std::vector<QString>{
                             "Новое сообщение|Партнёр написал в чат. Откройте "
                             "Solvanexus для ответа."});
    QVERIFY(f.controller->window() != nullptr);
    QVERIFY(!f.controller->window()->isVisible());

    ChatFixture g;
    g.main.showMinimized();
    g.chat->ReceiveChat(Bytes("свёрнуто"));
    g.Deliver();
    QVERIFY(g.balloons.empty());
    QVERIFY(g.controller->window() != nullptr);
    QVERIFY(!g.controller->window()->isVisible());
    QCOMPARE(g.caption, QString("Чат • новое"));
  }

  // Opening the chat in front releases held keys, focuses the input and
  // marks what was received as seen; Enter sends.
  void OpeningInFrontReleasesKeysAndEnterSends() {
    ChatFixture f;
    f.ShowMainWithFocus();
    f.chat->ReceiveChat(Bytes("ответь"));
    f.Deliver();
    f.releases = 0;
    f.controller->ShowChatWindow(true, true);
    ChatWindow* window = f.controller->window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QVERIFY(f.releases >= 1);
    QCOMPARE(QApplication::focusWidget(), window->input());
    QCOMPARE(f.caption, QString("Чат"));
    QCOMPARE(f.chat->seen_count(), uint64_t{1});

    window->input()->setText("Добрый день");
    QTest::keyClick(window->input(), Qt::Key_Return);
    QVERIFY(window->input()->text().isEmpty());
    std::vector<std::string> sent;
    f.chat->SendChatStep(kRightChat, [&](std::span<const uint8_t> payload) {
      sent.emplace_back(payload.begin(), payload.end());
    });
    QCOMPARE(sent, std::vector<std::string>{"Добрый день"});
    f.Deliver();
    QVERIFY(
        window->transcript()->toPlainText().endsWith("Вы: Добрый день\n\n"));
    testing::SavePicture(window, "chat");
  }

  // The send command: invalid text is reported and kept; a second send
  // within 500 ms is ignored and kept; no chat right disables the input.
  void SubmitChecksTheMessage() {
    ChatFixture f;
    f.controller->ShowChatWindow(true, false);
    QLineEdit* input = f.controller->window()->input();
    QCOMPARE(input->maxLength(), 1024);
    QCOMPARE(input->placeholderText(), QString("Сообщение партнёру…"));

    const QString invalid[] = {"   ", QString(1024, QChar(0x20AC)),
                               QString("a") + QChar(0xD800)};
    const WindowDialogs::Icon icons[] = {WindowDialogs::Icon::kInformation,
                                         WindowDialogs::Icon::kInformation,
                                         WindowDialogs::Icon::kWarning};
    for (int i = 0; i < 3; ++i) {
      input->setText(invalid[i]);
      f.controller->SubmitChat();
      QCOMPARE(f.dialogs.told.size(), size_t(i + 1));
      QCOMPARE(f.dialogs.told.back().icon, icons[i]);
      QCOMPARE(f.dialogs.told.back().title, QString("Чат"));
      QCOMPARE(input->text(), invalid[i]);
    }
    QCOMPARE(f.dialogs.told[0].text,
             QString("Сообщение должно содержать текст до 2048 байт UTF-8."));
    QCOMPARE(f.dialogs.told[2].text,
             QString("Не удалось прочитать сообщение."));

    input->setText("первое");
    f.controller->SubmitChat();
    QVERIFY(input->text().isEmpty());
    input->setText("второе");
    f.clock.Advance(499ms);
    f.controller->SubmitChat();
    QCOMPARE(input->text(), QString("второе"));
    f.clock.Advance(1ms);
    f.controller->SubmitChat();
    QVERIFY(input->text().isEmpty());

    f.chat->set_chat_allowed(false);
    f.controller->RefreshChatWindow();
    QVERIFY(!input->isEnabled());
    QVERIFY(!f.controller->window()->send_button()->isEnabled());
  }

  void LayoutFollowsTheSize() {
    ChatFixture f;
    f.controller->ShowChatWindow(true, false);
    ChatWindow* window = f.controller->window();
    QCOMPARE(window->windowTitle(), QString("Solvanexus · Чат сеанса"));
    window->resize(450, 560);
    QCOMPARE(window->transcript()->geometry(), QRect(18, 94, 414, 372));
    QCOMPARE(window->input()->geometry(), QRect(18, 483, 414, 28));
    QCOMPARE(window->send_button()->geometry(), QRect(300, 520, 132, 30));
    QCOMPARE(window->minimumSize(), QSize(360, 360));
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::ChatWindowTest, "chat_window_test");
#include "chat_window_test.moc"
