#ifndef SOLVANEXUS_SERVICE_ACCOUNT_SIGN_IN_H_
#define SOLVANEXUS_SERVICE_ACCOUNT_SIGN_IN_H_

#include <atomic>
#include <string>
#include <string_view>

#include "platform/session_notifier.h"
#include "service/service_worker.h"

namespace solvanexus {

// The club account of this run: sign in, verification before each
// connection, sign out. The token, user name and club live in memory only;
// the password is sent once and wiped. Every member is called on the window
// thread except `in_flight`; one account request runs at a time on its
// worker, whose answer is announced by `SessionNotifier::AccountAnswer`.
class AccountSignIn {
 public:
  enum class Kind {
    kLogin = 0,         // "login" with the login and password.
    kVerifyHost = 1,    // "me" before the Host session starts.
    kVerifyViewer = 2,  // "me" before the Viewer session starts.
    kLogout = 3,        // "logout" after signing out locally.
  };
  // What the window does after a call.
  enum class Next { kNothing, kStartHost, kStartViewer };

  // Limits of the login and password fields (UTF-16 units).
  static constexpr size_t kMaxLogin = 150;
  static constexpr size_t kMaxPassword = 256;

  AccountSignIn(SessionNotifier& notifier, AccountApi api);
  ~AccountSignIn();  // Joins the worker and signs out locally.

  // Starts the action unless one is in flight. kLogin takes `login` and
  // `password` (the password is wiped whatever happens; the window empties
  // its field); an empty one gives "Введите логин и пароль.". Other kinds
  // while signed out open the account page with "Для подключения войдите в
  // аккаунт клуба.". kLogout signs out locally first.
  void StartAccountAction(Kind kind, std::u16string_view login = {},
                          std::u16string* password = nullptr);

  // The gate of the two start buttons: nothing while a request is in
  // flight or a session runs; signed out, the connection starts at once;
  // signed in, "me" is sent first and the connection starts from
  // OnAccountAnswer.
  Next BeginConnection(bool host, bool session_active);

  // On the account notice: joins the worker, applies the answer.
  Next OnAccountAnswer();

  // Wipes and forgets the token, user name and club.
  void SignOutLocally();

  bool in_flight() const { return in_flight_.load(); }
  bool signed_in() const { return signed_in_; }
  bool account_page_open() const { return account_page_open_; }
  void set_account_page_open(bool open) { account_page_open_ = open; }
  const std::u16string& user_name() const { return user_name_; }
  const std::u16string& club_name() const { return club_name_; }
  const std::u16string& status_text() const { return status_text_; }
  // A copy of the account token (for "device-resolve"); empty when signed
  // out. The caller wipes it.
  std::string token() const { return token_; }

 private:
  AccountApi api_;
  ServiceWorker worker_;
  std::atomic<bool> in_flight_{false};
  Kind pending_ = Kind::kLogin;
  std::string token_;
  bool signed_in_ = false;
  bool account_page_open_ = false;
  std::u16string user_name_;
  std::u16string club_name_;
  std::u16string status_text_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_ACCOUNT_SIGN_IN_H_
