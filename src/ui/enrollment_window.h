#ifndef SOLVANEXUS_UI_ENROLLMENT_WINDOW_H_
#define SOLVANEXUS_UI_ENROLLMENT_WINDOW_H_

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "service/device_enrollment.h"

namespace solvanexus {

// "Компьютер клуба / CCBoot" (object name "SolvanexusEnrollment"): the club
// owner's login, "Получить код" and the enrolment status. A window of its
// own owned by the main window; closing it only hides it. It shows the
// state of `enrollment`, which the main window owns (its timer sends the
// heartbeats, its notices bring the answers; it calls Refresh after each).
// Window thread.
class EnrollmentWindow final : public QWidget {
  Q_OBJECT

 public:
  // `session_active` tells whether a session runs (then no code is asked
  // for).
  EnrollmentWindow(DeviceEnrollment& enrollment,
                   std::function<bool()> session_active, QWidget* owner);

  // "ПК клуба": shows the window and brings it to the front.
  void ShowAndRaise();
  // "Получить код": nothing while a request is in flight; during a session
  // the box "Сначала завершите сеанс." (title "Регистрация ПК"); otherwise
  // the request starts and the button waits for its answer.
  void RequestEnrollment();
  // Status text and button from the enrolment state.
  void Refresh();

  QLineEdit* club_login_field() const { return club_login_; }
  QPushButton* request_button() const { return request_; }
  QPlainTextEdit* status_field() const { return status_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  DeviceEnrollment& enrollment_;
  std::function<bool()> session_active_;
  QLineEdit* club_login_;
  QPushButton* request_;
  QPlainTextEdit* status_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_ENROLLMENT_WINDOW_H_
