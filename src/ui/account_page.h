#ifndef SOLVANEXUS_UI_ACCOUNT_PAGE_H_
#define SOLVANEXUS_UI_ACCOUNT_PAGE_H_

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "service/account_sign_in.h"

namespace solvanexus {

// The inside of the account card on the main window's account page (the
// window paints the header band, the card and its title, and owns
// "Подключение", "Аккаунт" and "Выйти"): signed out, the login and password
// fields, "Войти" and the web cabinet link; signed in, the user name and the
// club; in both, the account status text word-wrapped at the bottom. It
// drives `account` (owned by the window, which also uses it to gate
// connections). It paints no background: it lies on the white card, in a
// band kWidth x kHeight. Window thread.
class AccountPage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 336;
  static constexpr int kHeight = 348;

  AccountPage(AccountSignIn& account, QWidget* parent = nullptr);

  // Re-reads the account state: which card, texts, enabling ("Войти" and
  // the fields wait while a request is in flight; "Выйти" and "Аккаунт"
  // also while a session runs).
  void Refresh(bool session_running);
  // On the account notice: applies the answer and refreshes; the window
  // starts the session the result names.
  AccountSignIn::Next OnAccountAnswer(bool session_running);
  // The focus into the login field (the page was opened signed out).
  void FocusLogin();

  // "Войти" or Enter in the password field: sends the login and empties
  // the password field, whatever the outcome.
  void SignIn();
  // "Выйти" (when no session runs): signs out here at once, then tells the
  // service.
  void SignOut();

  QLineEdit* login_field() const { return login_; }
  QLineEdit* password_field() const { return password_; }

 signals:
  // The account state changed: the window refreshes its other controls.
  void Changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Layout();

  AccountSignIn& account_;
  bool session_running_ = false;
  QLineEdit* login_;
  QLineEdit* password_;
  QPushButton* sign_in_;
  QPushButton* cabinet_;
  QLabel* status_;
};

// "https://" + the service host (and port when not 443) + "/#password":
// the staff console's password page (after its sign-in).
QString AccountCabinetUrl();

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_ACCOUNT_PAGE_H_
