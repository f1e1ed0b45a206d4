/*
 * Builds and drives the account card's inside: a signed-out sign-in form or a signed-in summary,
 * with every shown state read from the shared AccountSignIn. A click or Enter calls SignIn or
 * SignOut, which start an account action and then call Refresh. The window later passes the answer
 * through OnAccountAnswer, which also ends in Refresh. Refresh stores the session flag, sets
 * visibility and enabling from the account and lays the widgets out again. paintEvent draws the
 * labels and the rounded frames that the frameless edits sit inside, and the event filter
 * recolours those frames on focus.
 */
#include "ui/account_page.h"

#include <QDesktopServices>
#include <QEvent>
#include <QPaintEvent>
#include <QUrl>

#include "service/account_api.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

// Rows of the band (y, height).
constexpr int kLoginLabelTop = 0;
// The login frame spans y 28 to 72 and the password frame y 112 to 156. Layout places the edits 8
// px inside these frames, so changing these constants or kFieldFrameHeight moves frames and edits
// together.
constexpr int kLoginFrameTop = 28;
constexpr int kPasswordLabelTop = 84;
constexpr int kPasswordFrameTop = 112;
constexpr int kFieldFrameHeight = 44;
constexpr int kStatusTop = 278;

// A frameless edit over a painted field frame.
QLineEdit* MakeField(QWidget* parent, const QString& cue, int max_length) {
  // The edit has no frame of its own, so only the rounded frame painted by AccountPage::paintEvent
  // outlines it; max_length caps what can be typed.
  auto* field = new QLineEdit(parent);
  field->setFrame(false);
  field->setFont(AppFont(16));
  field->setPlaceholderText(cue);
  field->setMaxLength(max_length);
  field->setStyleSheet(QStringLiteral("background:rgb(250,251,253);"));
  return field;
}

QPushButton* MakeButton(QWidget* parent, const QString& text, bool primary) {
  auto* button = new QPushButton(text, parent);
  if (primary) {
    StylePrimaryButton(button);
  } else {
    StyleSecondaryButton(button);
  }
  return button;
}

}  // namespace

QString AccountCabinetUrl() {
  const ServiceEndpoint& service = ConfiguredService();
  QString url = "https://" + QString::fromStdString(service.host);
  if (service.port != 443) url += ":" + QString::number(service.port);
  return url + "/#password";
}

AccountPage::AccountPage(AccountSignIn& account, QWidget* parent)
    : QWidget(parent), account_(account) {
  setObjectName("AccountPage");
  login_ = MakeField(this, QStringLiteral("Логин аккаунта клуба"),
                     AccountSignIn::kMaxLogin);
  login_->setObjectName("LoginField");
  password_ = MakeField(this, QStringLiteral("Ваш пароль"),
                        AccountSignIn::kMaxPassword);
  password_->setObjectName("PasswordField");
  password_->setEchoMode(QLineEdit::Password);
  // The password style's mask is the black circle U+25CF.
  password_->setStyleSheet(password_->styleSheet() +
                           QStringLiteral("lineedit-password-character:9679;"));
  sign_in_ = MakeButton(this, QStringLiteral("Войти"), true);
  sign_in_->setObjectName("SignInButton");
  cabinet_ = MakeButton(
      this, QStringLiteral("Открыть кабинет / восстановить пароль ↗"), false);
  // The long label fits the card's inner width only one pixel smaller.
  cabinet_->setFont(AppFont(15));
  status_ = new QLabel(this);
  status_->setObjectName("AccountStatus");
  status_->setWordWrap(true);
  status_->setFont(AppFont(16));
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  status_->setStyleSheet(QStringLiteral("color:rgb(119,132,151);"));

  // The button and Enter in the password field both reach the same SignIn, so its guards apply to
  // either; Enter in the login field is not connected.
  connect(sign_in_, &QPushButton::clicked, this, &AccountPage::SignIn);
  connect(password_, &QLineEdit::returnPressed, this, &AccountPage::SignIn);
  // The URL is rebuilt on each click, so it follows the service configured at that moment.
  connect(cabinet_, &QPushButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(AccountCabinetUrl())); });
  // The field frames follow the focus.
  login_->installEventFilter(this);
  password_->installEventFilter(this);
  // The widget takes the band size before the first Refresh, so Layout works from kWidth and
  // kHeight; session_running_ starts false.
  resize(kWidth, kHeight);
  Refresh(false);
}

void AccountPage::SignIn() {
  // Nothing happens while a session runs or a request is pending, so a second click or Enter
  // cannot start another action.
  if (session_running_ || account_.in_flight()) return;
  QString typed = password_->text();
  std::u16string password = typed.toStdU16String();
  // The field is emptied before the request starts, whatever the request's outcome.
  password_->clear();
  // Best effort: the copy handed out by the edit is overwritten too.
  typed.fill(QChar(0));
  // The password goes by pointer to the local copy, and the login is passed as typed.
  account_.StartAccountAction(AccountSignIn::Kind::kLogin,
                              login_->text().toStdU16String(), &password);
  // Refresh reuses the stored session flag because only the account state changed here; the form
  // then disables while the request is in flight.
  Refresh(session_running_);
  emit Changed();
}

void AccountPage::SignOut() {
  // SignOut has the same guard as SignIn, so no logout starts during a session or a pending
  // request.
  if (session_running_ || account_.in_flight()) return;
  account_.StartAccountAction(AccountSignIn::Kind::kLogout);
  Refresh(session_running_);
  emit Changed();
}

AccountSignIn::Next AccountPage::OnAccountAnswer(bool session_running) {
  // The account takes its answer first, so the refresh below shows the new state; the result goes
  // back to the caller unchanged.
  const AccountSignIn::Next next = account_.OnAccountAnswer();
  Refresh(session_running);
  return next;
}

void AccountPage::FocusLogin() { login_->setFocus(Qt::OtherFocusReason); }

void AccountPage::Refresh(bool session_running) {
  // The flag is stored so that SignIn and SignOut, which have no session information of their own,
  // can guard on it and refresh with the last known value.
  session_running_ = session_running;
  const bool waiting = account_.in_flight();
  const bool signed_in = account_.signed_in();
  // When signed in, the form and the cabinet link are hidden and paintEvent draws the name and
  // club in their place; the status label shows in both states.
  login_->setVisible(!signed_in);
  password_->setVisible(!signed_in);
  sign_in_->setVisible(!signed_in);
  cabinet_->setVisible(!signed_in);
  // Waiting disables only the form; the cabinet link stays usable.
  login_->setEnabled(!waiting);
  password_->setEnabled(!waiting);
  sign_in_->setEnabled(!waiting);
  status_->setText(QString::fromStdU16String(account_.status_text()));
  Layout();
  update();
}

void AccountPage::Layout() {
  const int w = width();
  // Each edit sits 12 px in from the sides and 8 px below the top of its frame, so a 44 px frame
  // holds a 28 px edit: login at y 36, password at y 120.
  login_->setGeometry(12, kLoginFrameTop + 8, w - 24, kFieldFrameHeight - 16);
  password_->setGeometry(12, kPasswordFrameTop + 8, w - 24,
                         kFieldFrameHeight - 16);
  sign_in_->setGeometry(0, 172, w, 46);
  cabinet_->setGeometry(0, 228, w, 38);
  // The status takes the rest of the band: with the 348 px height, that is 70 px starting at y
  // 278.
  status_->setGeometry(0, kStatusTop, w, height() - kStatusTop);
}

void AccountPage::resizeEvent(QResizeEvent*) { Layout(); }

// Both edits are watched. Returning false still lets them handle their focus events, and the
// repaint lets paintEvent pick each frame colour from hasFocus.
bool AccountPage::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    update();
  }
  return false;
}

void AccountPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width();
  const auto line = [&](int top, int height, const QString& text) {
    painter.drawText(QRect(0, top, w, height), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
  };
  // When signed in, only the name line (y 0 to 30) and the club line (y 36 to 62) are painted,
  // with no form labels or frames.
  if (account_.signed_in()) {
    painter.setPen(ui_colour::kText);
    painter.setFont(AppFont(20, true));
    line(0, 30, QString::fromStdU16String(account_.user_name()));
    painter.setPen(ui_colour::kSecondary);
    painter.setFont(AppFont(16));
    line(36, 26, QString::fromStdU16String(account_.club_name()));
    return;
  }
  painter.setPen(ui_colour::kSecondary);
  painter.setFont(AppFont(16));
  line(kLoginLabelTop, 24, QStringLiteral("Логин"));
  line(kPasswordLabelTop, 24, QStringLiteral("Пароль"));
  // Each field row gets a filled frame whose outline takes the focused colour while that edit has
  // focus.
  for (QLineEdit* field : {login_, password_}) {
    const int top = field == login_ ? kLoginFrameTop : kPasswordFrameTop;
    PaintRoundRect(
        painter,
        QRectF(0, top, w, kFieldFrameHeight).adjusted(0.5, 0.5, -0.5, -0.5), 8,
        ui_colour::kEditFill,
        field->hasFocus() ? ui_colour::kFocusedField : ui_colour::kField);
  }
}

}  // namespace solvanexus
