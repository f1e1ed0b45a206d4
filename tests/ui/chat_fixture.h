/*
 * Builds a chat test bench: a Chat read from a ManualClock and reporting through a WindowNotifier,
 * plus a ChatController whose window hooks record tray balloons, input releases and the chat
 * button caption into fields that tests inspect. Only transcript-change notices reach the
 * controller, along with their epoch. Tests call Deliver to run pending events before checking
 * results.
 */
#ifndef SOLVANEXUS_TESTS_UI_CHAT_FIXTURE_H_
#define SOLVANEXUS_TESTS_UI_CHAT_FIXTURE_H_

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "fake_dialogs.h"
#include "ui/chat_window.h"
#include "ui/window_notifier.h"

namespace solvanexus::testing {

inline std::span<const uint8_t> Bytes(std::string_view text) {
  // Views the text's bytes without copying, so the span is valid only while the viewed text lives;
  // string literals qualify.
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A main window with a focused text field, the chat of one connection with
// chat allowed, and the controller wired to the notices as the program does.
struct ChatFixture {
  ChatFixture() {
    Chat::Hooks chat_hooks;
    // These hooks capture this, so the fixture must stay at one address for its whole life.
    chat_hooks.clock = [this] { return clock.Now(); };
    chat_hooks.notifier = &notifier;
    chat = std::make_unique<Chat>(chat_hooks);
    ChatHooks hooks;
    hooks.main_window = &main;
    hooks.tray_mode = [this] { return tray_mode; };
    hooks.show_tray_balloon = [this](const QString& title,
                                     const QString& text) {
      balloons.push_back(title + "|" + text);
    };
    hooks.release_all_input = [this] { ++releases; };
    hooks.set_chat_button_text = [this](const QString& text) {
      caption = text;
    };
    controller = std::make_unique<ChatController>(*chat, hooks, dialogs);
    QObject::connect(
        &notifier, &WindowNotifier::Notice, [this](SessionNotice notice) {
          if (notice.event == SessionEvent::kTranscriptChanged) {
            // Passing the epoch lets the controller ignore notices posted before a ResetChat, as
            // StaleEpochDoesNotOpenTheWindow expects.
            controller->OnChatNotification(notice.incoming, notice.epoch);
          }
        });
    main.resize(400, 300);
    field = new QLineEdit(&main);
    chat->ResetChat();
    chat->set_chat_allowed(true);
    chat->AppendTranscript(kViewerChatStartLine, false);
    // Consumes the notice for the session-start line, so it cannot reach the controller during a
    // test step.
    QCoreApplication::processEvents();
  }

  void ShowMainWithFocus() {
    main.show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // The field gets the focus only after the window is active, so it really holds the keyboard
    // focus.
    field->setFocus();
  }

  void Deliver() { QCoreApplication::processEvents(); }

  ManualClock clock;
  WindowNotifier notifier;
  std::unique_ptr<Chat> chat;
  FakeDialogs dialogs;
  QWidget main;
  QLineEdit* field;
  bool tray_mode = true;
  std::vector<QString> balloons;
  int releases = 0;
  QString caption;
  // The controller is declared last, so it is destroyed first, before the chat, dialogs and
  // notifier that it refers to.
  std::unique_ptr<ChatController> controller;
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_UI_CHAT_FIXTURE_H_
