/*
 * Keeps the club account sign-in of one run and drives its requests on a single worker.
 * StartAccountAction and BeginConnection build the form, set in_flight_ and pending_, and start
 * the worker with the operation and a token copy. The notifier then prompts OnAccountAnswer, which
 * collects the result and updates the token, names and status text. It also tells the window
 * whether to start a Host or Viewer session. in_flight_ keeps a second request from starting until
 * OnAccountAnswer clears it.
 */
#include "service/account_sign_in.h"

#include <stdexcept>

#include "base/hex.h"
#include "base/random.h"
#include "base/text_conversion.h"

namespace solvanexus {
namespace {

// Overwrites every byte of the UTF-16 buffer, two per unit, so "abc" wipes 6 bytes, then empties
// it.
void WipeText(std::u16string& text) {
  Wipe(std::span(reinterpret_cast<uint8_t*>(text.data()),
                 text.size() * sizeof(char16_t)));
  text.clear();
}

}  // namespace

AccountSignIn::AccountSignIn(SessionNotifier& notifier, AccountApi api)
    : api_(std::move(api)),
      worker_([&notifier] { notifier.AccountAnswer(); }) {}

AccountSignIn::~AccountSignIn() {
  // Joining first lets a running request, whose job captures this, finish before the token is
  // wiped.
  worker_.Join();
  SignOutLocally();
}

void AccountSignIn::SignOutLocally() {
  Wipe(token_);
  token_.clear();
  signed_in_ = false;
  user_name_.clear();
  club_name_.clear();
}

void AccountSignIn::StartAccountAction(Kind kind, std::u16string_view login,
                                       std::u16string* password) {
  // A refused request still wipes the caller's password.
  if (in_flight_) {
    if (password != nullptr) WipeText(*password);
    return;
  }
  worker_.Join();
  std::string body;
  if (kind == Kind::kLogin) {
    std::u16string secret = password != nullptr ? *password : u"";
    if (password != nullptr) WipeText(*password);
    // Truncation is in UTF-16 units, so a 200-unit login is sent as its first 150.
    login = login.substr(0, kMaxLogin);
    if (secret.size() > kMaxPassword) secret.resize(kMaxPassword);
    if (login.empty() || secret.empty()) {
      WipeText(secret);
      status_text_ = u"Введите логин и пароль.";
      return;
    }
    std::string utf8_password;
    // A conversion or encoding failure leaves body empty and gives the same prompt as empty input.
    try {
      utf8_password = Utf16ToUtf8(secret);
      body = "username=" + FormEncode(Utf16ToUtf8(login)) +
             "&password=" + FormEncode(utf8_password);
    } catch (const std::runtime_error&) {
      body.clear();
    }
    Wipe(utf8_password);
    WipeText(secret);
    if (body.empty()) {
      status_text_ = u"Введите логин и пароль.";
      return;
    }
  } else if (!signed_in_) {
    account_page_open_ = true;
    status_text_ = u"Для подключения войдите в аккаунт клуба.";
    return;
  }
  // The copy is taken before a logout clears token_; a login sends no bearer token.
  std::string token = kind == Kind::kLogin ? std::string() : token_;
  if (kind == Kind::kLogout) {
    SignOutLocally();
    account_page_open_ = true;
  }
  // Set before the worker starts, so further actions and BeginConnection are refused until
  // OnAccountAnswer.
  in_flight_ = true;
  pending_ = kind;
  status_text_ = kind == Kind::kLogout
                     ? u"Завершаем вход в аккаунт…"
                     : u"Проверяем аккаунт по защищённому соединению…";
  const char* operation = kind == Kind::kLogin    ? "login"
                          : kind == Kind::kLogout ? "logout"
                                                  : "me";
  worker_.Start([this, operation, body = std::move(body),
                 token = std::move(token)]() mutable {
    return CallAndWipe(api_, operation, std::move(body), token);
  });
}

AccountSignIn::Next AccountSignIn::BeginConnection(bool host,
                                                   bool session_active) {
  if (in_flight_ || session_active) return Next::kNothing;
  // While signed out, no verification happens and the session starts at once.
  if (!signed_in_) return host ? Next::kStartHost : Next::kStartViewer;
  StartAccountAction(host ? Kind::kVerifyHost : Kind::kVerifyViewer);
  return Next::kNothing;
}

AccountSignIn::Next AccountSignIn::OnAccountAnswer() {
  AccountResponse answer = worker_.Finish();
  in_flight_ = false;
  const Kind kind = pending_;
  // Local sign-out already happened when the request started, so only the message depends on the
  // status.
  if (kind == Kind::kLogout) {
    WipeFields(answer.fields);
    status_text_ = answer.status == 200
                       ? u"Вы вышли из аккаунта."
                       : u"Вход на этом ПК завершён. На сервере токен "
                         u"истечёт в течение 2 часов.";
    return Next::kNothing;
  }
  int status = answer.status;
  if (status == 200) {
    const auto token = answer.fields.find("token");
    const auto user = answer.fields.find("username");
    const auto club = answer.fields.find("club");
    try {
      if (user == answer.fields.end() || club == answer.fields.end()) {
        throw std::runtime_error("missing field");
      }
      // A token is required only from login; "me" answers keep the stored token_.
      if (kind == Kind::kLogin &&
          (token == answer.fields.end() || !IsLowerHex(token->second, 64))) {
        throw std::runtime_error("bad token");
      }
      // Names are converted before any member changes, so a bad answer leaves the earlier token
      // and names in place.
      std::u16string user_name = Utf8ToUtf16(user->second);
      std::u16string club_name = Utf8ToUtf16(club->second);
      if (kind == Kind::kLogin) {
        Wipe(token_);
        token_ = token->second;
      }
      user_name_ = std::move(user_name);
      club_name_ = std::move(club_name);
    } catch (const std::runtime_error&) {
      // A malformed 200 is treated like an unreachable service and falls to the default message.
      status = 0;
    }
  }
  WipeFields(answer.fields);
  if (status == 200) {
    signed_in_ = true;
    account_page_open_ = false;
    status_text_ = u"Вход выполнен. Пароль не сохраняется на этом компьютере.";
    // Only a successful verification starts the session the window asked for.
    if (kind == Kind::kVerifyHost) return Next::kStartHost;
    if (kind == Kind::kVerifyViewer) return Next::kStartViewer;
    return Next::kNothing;
  }
  // Only 401 and 403 drop the token; 429 or status 0 from a failed call keeps the user signed in.
  if (status == 401 || status == 403) SignOutLocally();
  account_page_open_ = true;
  switch (status) {
    case 401:
      status_text_ =
          u"Неверный логин/пароль или срок входа истёк. Войдите заново.";
      break;
    case 403:
      status_text_ =
          u"Доступ запрещён. Проверьте статус клуба в личном кабинете "
          u"сервиса.";
      break;
    case 429:
      status_text_ = u"Слишком много попыток. Повторите вход через 15 минут.";
      break;
    default:
      status_text_ =
          u"Сервис аккаунтов недоступен. Проверьте интернет и повторите.";
  }
  return Next::kNothing;
}

}  // namespace solvanexus
