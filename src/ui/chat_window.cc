/*
 * Builds the chat window and drives it from the Chat model on the window thread. ChatWindow only
 * lays out its transcript, input line and send button and reports sends and activation as signals.
 * ChatController creates the window lazily in EnsureWindow, submits input after conversion and
 * validation, and reacts to transcript notices. It shows the window without taking the focus,
 * sends a tray balloon or the urgency hint, and refreshes the transcript, the enabling and the
 * chat button caption. Activating the window sends a release-all event to the remote side and
 * marks messages seen.
 */
#include "ui/chat_window.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <string>

#include "base/text_conversion.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

// The transcript view keeps only this many UTF-16 units, taken from the end.
constexpr int kTranscriptLimit = 300'000;
constexpr int kInputLimit = 1024;

// Edits draw RGB(27,42,45) on white.
void UseEditColours(QWidget* edit) {
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, ui_colour::kFlatPrimary);
  edit->setPalette(palette);
}

}  // namespace

ChatWindow::ChatWindow(QWidget* owner)
    : QWidget(owner, Qt::Window),
      transcript_(new QPlainTextEdit(this)),
      input_(new QLineEdit(this)),
      send_(new FlatButton("Отправить ↗", true, this)) {
  setObjectName("SolvanexusChat");
  setWindowTitle("Solvanexus · Чат сеанса");
  setMinimumSize(360, 360);
  resize(450, 560);
  transcript_->setReadOnly(true);
  transcript_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  input_->setMaxLength(kInputLimit);
  input_->setPlaceholderText("Сообщение партнёру…");
  UseEditColours(transcript_);
  UseEditColours(input_);
  connect(send_, &QPushButton::clicked, this, &ChatWindow::SendRequested);
  // The button and Enter both end in SendRequested, so sending has a single path.
  connect(input_, &QLineEdit::returnPressed, this, &ChatWindow::SendRequested);
  LayOut();
}

void ChatWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(245, 247, 247));
  painter.setRenderHint(QPainter::Antialiasing);
  const int w = width();
  QPainterPath card;
  // The dark header card is 67 pixels high; the transcript starts below it at y = 94.
  card.addRoundedRect(QRectF(12.5, 12.5, w - 25, 67), 10, 10);
  painter.fillPath(card, QColor(25, 42, 44));
  painter.setPen(QColor(25, 42, 44));
  painter.drawPath(card);

  const auto draw_line = [&](const QRect& area, const QString& text,
                             QColor colour, bool bold) {
    // The title line is bold at 1.25 times the window font size; the subtitle uses the plain
    // window font.
    QFont font = ScaledFont(this->font(), bold ? 1.25 : 1.0);
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(
        area, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
  };
  draw_line(QRect(QPoint(26, 18), QPoint(w - 25, 47)), "Чат сеанса",
            QColor(193, 241, 118), true);
  draw_line(QRect(QPoint(26, 45), QPoint(w - 25, 72)),
            "Переписка не сохраняется", QColor(196, 212, 202), false);
}

void ChatWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void ChatWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    emit Activated();
  }
}

void ChatWindow::LayOut() {
  const int w = width(), h = height();
  // At height 560 the transcript gets 372 pixels and ends at 466, above the input at 483. Below
  // 229 it stays at 40 pixels.
  transcript_->setGeometry(18, 94, w - 36, h < 229 ? 40 : h - 188);
  input_->setGeometry(18, h - 77, w - 36, 28);
  send_->setGeometry(w - 150, h - 40, 132, 30);
}

ChatController::ChatController(Chat& chat, ChatHooks hooks,
                               WindowDialogs& dialogs)
    : chat_(chat), hooks_(std::move(hooks)), dialogs_(dialogs) {}

// QPointer is null if the window is already gone, and deleting null does nothing.
ChatController::~ChatController() { delete window_; }

void ChatController::SubmitChat() {
  // Nothing is read or cleared until the chat can queue a message.
  if (!window_ || !chat_.ReadyToQueue()) return;
  QLineEdit* input = window_->input();
  std::string text;
  try {
    // A failed conversion is reported, and the input keeps its text.
    text = Utf16ToUtf8(input->text().toStdU16String());
  } catch (const TextConversionError&) {
    dialogs_.Tell(window_, WindowDialogs::Icon::kWarning, "Чат",
                  "Не удалось прочитать сообщение.");
    return;
  }
  if (!IsValidChatMessage(text)) {
    dialogs_.Tell(window_, WindowDialogs::Icon::kInformation, "Чат",
                  "Сообщение должно содержать текст до 2048 байт UTF-8.");
    return;
  }
  // A refused message stays in the input so it can be sent again.
  if (chat_.QueueChat(text)) input->clear();
}

void ChatController::OnChatNotification(bool incoming, std::uint64_t epoch) {
  // Outgoing lines, notices from an older epoch, and lines arriving while chat is not allowed only
  // refresh the window.
  if (!incoming || epoch != chat_.epoch() || !chat_.chat_allowed()) {
    RefreshChatWindow();
    return;
  }
  QWidget* main = hooks_.main_window;
  // A hidden main window means the tray. The window is only created, so the transcript refresh
  // below has somewhere to go.
  if (main && !main->isVisible()) {
    if (hooks_.tray_mode && hooks_.tray_mode() && hooks_.show_tray_balloon) {
      hooks_.show_tray_balloon(
          "Новое сообщение",
          "Партнёр написал в чат. Откройте Solvanexus для ответа.");
    }
    EnsureWindow();
  } else {
    // While the main window is minimised the chat window is created but not shown; the urgency
    // hint still follows.
    if (main && main->isMinimized()) {
      EnsureWindow();
    } else {
      ShowWithoutActivating();
    }
    Alert();
  }
  RefreshChatWindow();
}

void ChatController::ShowChatWindow(bool show, bool activate) {
  ChatWindow* window = EnsureWindow();
  if (show && activate) {
    if (hooks_.release_all_input) hooks_.release_all_input();
    // Clears the flag that ShowWithoutActivating may have set, so this show can take the focus.
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    window->showNormal();
    window->raise();
    window->activateWindow();
    window->input()->setFocus();
  } else if (show) {
    ShowWithoutActivating();
  }
  RefreshChatWindow();
}

void ChatController::RefreshChatWindow() {
  const bool allowed = chat_.chat_allowed();
  if (window_) {
    QString text;
    for (const std::string& line : chat_.Transcript()) {
      text += QString::fromStdString(line) + "\n\n";
    }
    QPlainTextEdit* transcript = window_->transcript();
    // right() keeps the newest lines.
    if (text.size() > kTranscriptLimit) text = text.right(kTranscriptLimit);
    // Setting the same text again would move the scroll position for nothing.
    if (transcript->toPlainText() != text) {
      transcript->setPlainText(text);
      transcript->moveCursor(QTextCursor::End);
      transcript->ensureCursorVisible();
    }
    window_->input()->setEnabled(allowed);
    window_->send_button()->setEnabled(allowed);
  }
  QString caption =
      chat_.received_count() > chat_.seen_count() ? "Чат • новое" : "Чат";
  // The window the user is looking at counts as read, so the caption drops "новое".
  if (window_ && window_->isActiveWindow()) {
    chat_.MarkSeen();
    caption = "Чат";
  }
  if (hooks_.set_chat_button_text) hooks_.set_chat_button_text(caption);
}

ChatWindow* ChatController::EnsureWindow() {
  if (!window_) {
    window_ = new ChatWindow(hooks_.main_window);
    // These connections have no context object. The controller deletes the window in its
    // destructor, which removes them before `this` is gone.
    QObject::connect(window_, &ChatWindow::SendRequested,
                     [this] { SubmitChat(); });
    QObject::connect(window_, &ChatWindow::Activated, [this] {
      if (hooks_.release_all_input) hooks_.release_all_input();
      RefreshChatWindow();
    });
  }
  return window_;
}

void ChatController::ShowWithoutActivating() {
  ChatWindow* window = EnsureWindow();
  window->setAttribute(Qt::WA_ShowWithoutActivating, true);
  if (window->isMinimized()) {
    window->showNormal();
  } else {
    window->show();
  }
  window->raise();
}

void ChatController::Alert() {
  // The urgency hint of the main window until the user turns to it.
  if (window_ && QApplication::activeWindow() == window_) return;
  // A duration of 0 keeps the hint until the main window is activated.
  if (hooks_.main_window) QApplication::alert(hooks_.main_window, 0);
}

}  // namespace solvanexus
