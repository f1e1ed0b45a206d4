/*
 * Asks the Host owner, in up to two modal yes/no boxes, whether files and then the clipboard may
 * be shared, and hands the answer to SessionState as an approval with permission bits, or as a
 * denial. Pending() gates every step: it reads the session's approval state and stop flag and
 * compares the clock against the deadline that StartWaiting sets. A timer inside each box applies
 * the same test, so a box closes as No once the request stops waiting.
 */
#include "ui/approval_questions.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace solvanexus {
namespace {

// A question box that closes itself as "No" once `pending` turns false.
bool AskInBox(QWidget* parent, const QString& title, const QString& text,
              const std::function<bool()>& pending) {
  QMessageBox box(QMessageBox::Question, title, text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  QTimer watch;
  // Polls every 100 ms; done(No) ends exec(), so an open box closes when the request stops
  // waiting.
  QObject::connect(&watch, &QTimer::timeout, &box, [&] {
    if (!pending()) box.done(QMessageBox::No);
  });
  watch.start(100);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

ApprovalQuestions::ApprovalQuestions(SessionState& state, QWidget* parent)
    : state_(state) {
  // The QPointer becomes null if the parent is destroyed, so a later question opens without a
  // parent.
  QPointer<QWidget> owner(parent);
  ask_ = [owner](const QString& title, const QString& text,
                 const std::function<bool()>& pending) {
    return AskInBox(owner, title, text, pending);
  };
}

void ApprovalQuestions::StartWaiting(std::chrono::milliseconds limit) {
  deadline_ = state_.Now() + limit;
}

bool ApprovalQuestions::Pending() const {
  return state_.approval_state == ApprovalState::kPending &&
         !state_.stop_requested && state_.Now() < deadline_;
}

bool ApprovalQuestions::Approve() {
  if (!Pending()) return false;
  const auto pending = [this] { return Pending(); };
  int permissions = 0;
  if (ask_(QString::fromUtf8(kFilesQuestionTitle),
           QString::fromUtf8(kFilesQuestion), pending)) {
    // Bit 1 grants files and bit 2 the clipboard: Yes to both gives 3, Yes to the clipboard alone
    // gives 2.
    permissions |= 1;
  }
  // The first box may have closed on the deadline; the second question is then not asked.
  if (!Pending()) return false;
  if (ask_(QString::fromUtf8(kClipboardQuestionTitle),
           QString::fromUtf8(kClipboardQuestion), pending)) {
    permissions |= 2;
  }
  // Checked again after the second box, so a No forced by the deadline never becomes a decision.
  return Pending() && state_.DecideApproval(true, permissions);
}

bool ApprovalQuestions::Deny() {
  return Pending() && state_.DecideApproval(false, 0);
}

}  // namespace solvanexus
