/*
 * Builds the club-computer enrolment window and hands its one action to DeviceEnrollment.
 * RequestEnrollment passes the session flag, the typed club login, this computer's name and its
 * primary MAC text to the enrolment object. Refresh copies the object's in-flight flag and status
 * text into the button and the status field. The window keeps no enrolment state of its own, so it
 * stays current only through the Refresh calls made after each change.
 */
#include "ui/enrollment_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>

#include "base/text_conversion.h"
#include "platform/machine_identity.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

// The client area of a 640 x 300 window with the usual caption and border.
constexpr QSize kClientSize(624, 261);
// The computer name is sent with at most this many characters.
constexpr size_t kMaxComputerName = 63;

// Converts the computer name to UTF-16 and cuts it to 63 code units. A lookup or conversion that
// throws runtime_error yields an empty name instead of stopping the request.
std::u16string ComputerNameText() {
  try {
    std::u16string name = Utf8ToUtf16(ComputerName());
    if (name.size() > kMaxComputerName) name.resize(kMaxComputerName);
    return name;
  } catch (const std::runtime_error&) {
    return {};
  }
}

// Status texts use CR LF line breaks.
QString Display(const std::u16string& text) {
  // Each CR LF pair becomes a single line feed before the text reaches the plain-text field.
  return QString::fromStdU16String(text).replace(QStringLiteral("\r\n"),
                                                 QStringLiteral("\n"));
}

}  // namespace

EnrollmentWindow::EnrollmentWindow(DeviceEnrollment& enrollment,
                                   std::function<bool()> session_active,
                                   QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      enrollment_(enrollment),
      session_active_(std::move(session_active)) {
  setObjectName("SolvanexusEnrollment");
  setWindowTitle(QStringLiteral("Компьютер клуба / CCBoot"));
  setFixedSize(kClientSize);
  setFont(AppFont(16));
  auto* label =
      new QLabel(QStringLiteral("Логин владельца клуба (не пароль)"), this);
  label->setGeometry(20, 16, 580, 25);
  club_login_ = new QLineEdit(QStringLiteral("club-one"), this);
  club_login_->setObjectName("ClubLoginField");
  // The field stops typing at the same maximum length that DeviceEnrollment declares.
  club_login_->setMaxLength(DeviceEnrollment::kMaxClubLogin);
  club_login_->setGeometry(20, 48, 320, 32);
  request_ = new QPushButton(QStringLiteral("Получить код"), this);
  request_->setObjectName("RequestCodeButton");
  request_->setGeometry(360, 48, 230, 34);
  status_ = new QPlainTextEdit(this);
  status_->setObjectName("EnrollmentStatus");
  status_->setReadOnly(true);
  status_->setGeometry(20, 105, 580, 135);
  connect(request_, &QPushButton::clicked, this,
          &EnrollmentWindow::RequestEnrollment);
  Refresh();
}

void EnrollmentWindow::ShowAndRaise() {
  show();
  raise();
  activateWindow();
}

void EnrollmentWindow::RequestEnrollment() {
  // Guards against a second click that arrives while a request is still in flight.
  if (enrollment_.in_flight()) return;
  const DeviceEnrollment::Request result = enrollment_.RequestEnrollment(
      session_active_(), club_login_->text().toStdU16String(),
      ComputerNameText(), PrimaryMacText());
  // Only the session-active outcome gets a box here; every other outcome shows up in the status
  // text that Refresh reads.
  if (result == DeviceEnrollment::Request::kSessionActive) {
    auto* box = new QMessageBox(
        QMessageBox::NoIcon, QStringLiteral("Регистрация ПК"),
        QStringLiteral("Сначала завершите сеанс."), QMessageBox::Ok, this);
    // open() shows the box without blocking the event loop, and WA_DeleteOnClose frees it once it
    // is dismissed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  Refresh();
}

void EnrollmentWindow::Refresh() {
  request_->setEnabled(!enrollment_.in_flight());
  const QString text = Display(enrollment_.status_text());
  // The text is replaced only when it changed, which keeps the field's scroll position and
  // selection across repeated refreshes.
  if (status_->toPlainText() != text) status_->setPlainText(text);
}

void EnrollmentWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window alive; hide() gives the user the look of closing.
  event->ignore();
  hide();
}

}  // namespace solvanexus
