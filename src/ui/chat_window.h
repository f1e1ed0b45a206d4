#ifndef SOLVANEXUS_UI_CHAT_WINDOW_H_
#define SOLVANEXUS_UI_CHAT_WINDOW_H_

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "chat/chat.h"
#include "ui/flat_button.h"
#include "ui/window_dialogs.h"

namespace solvanexus {

// The chat window ("SolvanexusChat", "Solvanexus · Чат сеанса"): a painted
// header card, the transcript, the input line (at most 1,024 UTF-16 units)
// and "Отправить ↗". Enter in the input line sends. Closing hides it.
class ChatWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit ChatWindow(QWidget* owner);

  QPlainTextEdit* transcript() const { return transcript_; }
  QLineEdit* input() const { return input_; }
  FlatButton* send_button() const { return send_; }

 signals:
  void SendRequested();
  // The window became the active window.
  void Activated();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void LayOut();

  QPlainTextEdit* transcript_;
  QLineEdit* input_;
  FlatButton* send_;
};

// What the chat needs from the main window.
struct ChatHooks {
  // Owns the chat window; a hidden main window means the program sits in
  // the tray, a minimised one only gets the urgency hint.
  QWidget* main_window = nullptr;
  // Tray mode is on: an incoming message while hidden raises a balloon.
  std::function<bool()> tray_mode;
  std::function<void(const QString& title, const QString& text)>
      show_tray_balloon;
  // Queues a release-all input event for the remote computer, so no key
  // held for it stays pressed while the chat window has the keyboard.
  std::function<void()> release_all_input;
  // The main window's chat button caption: "Чат • новое" or "Чат".
  std::function<void(const QString& caption)> set_chat_button_text;
};

// The chat's window side on the window thread: sending from the input
// line, the transcript notices, and the chat window made on first use.
// Incoming messages never take the keyboard focus: the window is shown
// without activation and the main window gets the window manager's urgency
// hint instead.
class ChatController {
 public:
  ChatController(Chat& chat, ChatHooks hooks,
                 WindowDialogs& dialogs = StandardDialogs());
  // Closes the window: it calls back into the controller.
  ~ChatController();
  ChatController(const ChatController&) = delete;
  ChatController& operator=(const ChatController&) = delete;

  // The send command (button or Enter): checks the input line and queues
  // it; the input is cleared only when the message was queued.
  void SubmitChat();

  // The transcript-changed notice. Only an incoming line of the current
  // epoch while chat is allowed shows the window (without activating it)
  // or, from the tray, a balloon; any other notice only refreshes.
  void OnChatNotification(bool incoming, std::uint64_t epoch);

  // Creates the window on first use. `show` with `activate` queues a
  // release-all input event, brings the window up and focuses the input
  // line; `show` alone shows it without taking the focus.
  void ShowChatWindow(bool show, bool activate);

  // Puts the transcript into the window, enables the input while chat is
  // allowed, and sets the chat button's caption (marking messages seen when
  // the chat window is in front).
  void RefreshChatWindow();

  // Null until first used.
  ChatWindow* window() const { return window_; }

 private:
  ChatWindow* EnsureWindow();
  void ShowWithoutActivating();
  void Alert();

  Chat& chat_;
  const ChatHooks hooks_;
  WindowDialogs& dialogs_;
  QPointer<ChatWindow> window_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_CHAT_WINDOW_H_
