#ifndef SOLVANEXUS_UI_APPROVAL_QUESTIONS_H_
#define SOLVANEXUS_UI_APPROVAL_QUESTIONS_H_

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>

#include "base/clock.h"
#include "session/session_state.h"

namespace solvanexus {

// How long the owner has to decide.
inline constexpr std::chrono::milliseconds kOwnerDecisionLimit{45'000};

inline constexpr char kFilesQuestion[] =
    "Разрешить партнёру просматривать папки, получать и отправлять файлы?";
inline constexpr char kFilesQuestionTitle[] = "Права: файлы";
inline constexpr char kClipboardQuestion[] =
    "Разрешить обмен текстом буфера через Ctrl+C / Ctrl+V в обе стороны на "
    "время сеанса?";
inline constexpr char kClipboardQuestionTitle[] = "Права: буфер обмена";

// The Host owner's answer to a partner waiting for approval: "Разрешить"
// first asks whether files and the clipboard may be exchanged, then
// approves with those permissions; "Отказать" denies. Every question is
// bound to the session's decision time: once the request stops waiting (45 s
// passed, the session stopped) an open question closes as "No" and nothing
// is decided. Window thread.
class ApprovalQuestions {
 public:
  // One yes/no question (No is the default); `pending` turns false when the
  // question must close unanswered. True for Yes.
  using Ask = std::function<bool(const QString& title, const QString& text,
                                 const std::function<bool()>& pending)>;

  ApprovalQuestions(SessionState& state, QWidget* parent);

  // Tests answer the questions themselves.
  void set_ask(Ask ask) { ask_ = std::move(ask); }

  // A request started waiting now: questions close after `limit`.
  void StartWaiting(std::chrono::milliseconds limit = kOwnerDecisionLimit);

  // True when the decision reached a waiting request.
  bool Approve();
  bool Deny();

 private:
  bool Pending() const;

  SessionState& state_;
  Ask ask_;
  TimePoint deadline_{};
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_APPROVAL_QUESTIONS_H_
