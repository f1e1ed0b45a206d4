/*
 * Builds and runs the modal local access dialog in one of two layouts, chosen by the record's
 * mode: management (user list, rights boxes, save and delete) or sign-in (credentials or code
 * only). Each management change is made on a copy of the user list and saved through the
 * protector. Only after that save succeeds is the copy adopted into users_ and the list widget.
 * Sign-in answers travel back through the LocalAccessRecord, whose confirmed flag
 * OpenLocalUsersWindow resets before exec and returns afterwards.
 */
#include "ui/local_users_window.h"

#include <QLabel>
#include <algorithm>
#include <stdexcept>

#include "base/random.h"
#include "base/rights.h"
#include "base/text_conversion.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

constexpr int kMaxFieldUnits = 256;

// The field's text (at most 256 UTF-16 units) as UTF-8; the copy read from
// the field is wiped. Throws on text that is not valid UTF-16.
std::string ReadField(const QLineEdit* edit) {
  QString text = edit->text().left(kMaxFieldUnits);
  std::string utf8;
  // A conversion failure is rethrown to the caller after the wipe, so the command fails rather
  // than using partial text.
  try {
    utf8 = Utf16ToUtf8(text.toStdU16String());
  } catch (...) {
    text.fill(QChar(0));
    throw;
  }
  text.fill(QChar(0));
  return utf8;
}

QLabel* AddLabel(QWidget* parent, const QString& text, QRect where) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(where);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

LocalAccessRecord::~LocalAccessRecord() { Wipe(password); }

LocalUsersWindow::LocalUsersWindow(LocalAccessRecord& record,
                                   std::vector<LocalUser> users,
                                   QWidget* main_window,
                                   const DataProtector& protector,
                                   WindowDialogs& dialogs)
    : QDialog(main_window, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      record_(record),
      users_(std::move(users)),
      protector_(protector),
      dialogs_(dialogs),
      name_(new QLineEdit(this)),
      password_(new QLineEdit(this)) {
  const bool manage = record.mode == LocalAccessRecord::Mode::kManagement;
  setObjectName("SolvanexusLocalAccess");
  setWindowTitle("Solvanexus · Локальный доступ");
  setFixedSize(640, manage ? 560 : 440);
  // Offsets the dialog 60 pixels right and down from the main window's frame; with no parent it
  // keeps Qt's default position.
  if (main_window) {
    move(main_window->frameGeometry().topLeft() + QPoint(60, 60));
  }
  QPalette palette = this->palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) {
    palette.setColor(role, Qt::white);
  }
  for (QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, ui_colour::kFlatPrimary);
  }
  setPalette(palette);
  // Without auto-fill the white Window colour set above would not be painted behind the labels.
  setAutoFillBackground(true);

  // Management shifts the fields right (x 250, width 350) to leave the left column for the user
  // list; sign-in uses the full width (x 24, width 576).
  const int x = manage ? 250 : 24;
  const int w = manage ? 350 : 576;
  QLabel* title =
      AddLabel(this, manage ? "Локальные пользователи" : "Вход на компьютер",
               QRect(24, 20, 580, 30));
  QFont title_font = ScaledFont(font(), 1.5);
  title_font.setBold(true);
  title->setFont(title_font);
  AddLabel(this,
           manage ? "Если список не пуст, для LAN нужны логин, пароль и код.\n"
                    "Подтверждение владельца остаётся обязательным."
                  : "Введите локальную учётную запись принимающего ПК.\n"
                    "Если там нет пользователей, выберите «Только код».",
           QRect(24, 56, 580, 52));
  AddLabel(this, "Логин: a–z, 0–9, точка, дефис", QRect(x, 120, w, 24));
  name_->setGeometry(x, 148, w, 30);
  name_->setMaxLength(32);
  AddLabel(this, manage ? "Новый пароль (от 10 символов)" : "Пароль",
           QRect(x, 194, w, 24));
  password_->setGeometry(x, 222, w, 30);
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(128);

  if (manage) {
    list_ = new QListWidget(this);
    list_->setGeometry(24, 124, 202, 270);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Selecting a row fills the fields from users_[row], so the list rows must stay in users_
    // order; Refill keeps them aligned.
    connect(list_, &QListWidget::currentRowChanged, this,
            &LocalUsersWindow::SelectUser);
    const char* const right_texts[3] = {
        "Просмотр экрана", "Мышь и клавиатура (нужен просмотр)", "Чат"};
    for (int i = 0; i < 3; ++i) {
      rights_[i] = new QCheckBox(right_texts[i], this);
      rights_[i]->setGeometry(x, 274 + 36 * i, w, 28);
    }
    // New entries start with view and chat ticked and control unticked.
    rights_[0]->setChecked(true);
    rights_[2]->setChecked(true);
    auto* save = new FlatButton("Сохранить пользователя", true, this);
    save->setGeometry(x, 404, w, 36);
    auto* remove = new FlatButton("Удалить", false, this, QColor(164, 38, 44));
    remove->setGeometry(24, 404, 202, 36);
    AddLabel(this,
             "Для изменения прав выберите пользователя.\n"
             "Пустой пароль при сохранении оставляет прежний пароль.",
             QRect(24, 454, 576, 48));
    connect(save, &QPushButton::clicked, this, &LocalUsersWindow::SaveUser);
    connect(remove, &QPushButton::clicked, this, &LocalUsersWindow::DeleteUser);
    setTabOrder(list_, name_);
    Refill();
  } else {
    auto* sign_in = new FlatButton("Войти + код доступа", true, this);
    sign_in->setGeometry(24, 286, 280, 42);
    auto* code_only = new FlatButton("Только код", false, this);
    code_only->setGeometry(320, 286, 280, 42);
    connect(sign_in, &QPushButton::clicked, this, &LocalUsersWindow::SignIn);
    connect(code_only, &QPushButton::clicked, this,
            &LocalUsersWindow::CodeOnly);
  }
  // Enter must not press a button by itself.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
  }
}

void LocalUsersWindow::SelectUser(int row) {
  // A row of -1, reported when no row is current, or any index outside users_ is ignored.
  if (row < 0 || row >= static_cast<int>(users_.size())) return;
  const LocalUser& user = users_[row];
  name_->setText(QString::fromStdString(user.name));
  // The stored password is never shown; an empty field is what lets a later save keep the old
  // password.
  ClearPassword();
  const int bits[3] = {kRightView, kRightControl, kRightChat};
  // rights is a bit set, and each box mirrors one bit: a user holding view and chat ticks boxes 0
  // and 2.
  for (int i = 0; i < 3; ++i) rights_[i]->setChecked(user.rights & bits[i]);
}

void LocalUsersWindow::SaveUser() {
  // Declared outside the try so the finished list survives to Adopt.
  std::vector<LocalUser> changed;
  try {
    const int rights = (rights_[0]->isChecked() ? kRightView : 0) |
                       (rights_[1]->isChecked() ? kRightControl : 0) |
                       (rights_[2]->isChecked() ? kRightChat : 0);
    // A refused combination throws into the same catch as unreadable text, so one warning covers
    // both.
    if (!IsValidRights(rights)) throw std::runtime_error("Invalid rights");
    const std::string name = ReadField(name_);
    std::string password = ReadField(password_);
    // Edits go to a copy so users_ stays unchanged if anything below throws.
    changed = users_;
    const auto same =
        std::find_if(changed.begin(), changed.end(),
                     [&](const LocalUser& user) { return user.name == name; });
    // A known name with an empty password changes only its rights and keeps the stored password.
    // Any other case builds a whole new entry.
    if (same != changed.end() && password.empty()) {
      same->rights = rights;
    } else {
      LocalUser user;
      try {
        // Whatever MakeLocalUser rejects ends in the common warning; the password copy is wiped on
        // both paths.
        user = MakeLocalUser(name, password, rights);
      } catch (...) {
        Wipe(password);
        throw;
      }
      Wipe(password);
      // A known name with a new password replaces its entry in place, keeping its position in the
      // list.
      if (same != changed.end()) {
        *same = std::move(user);
      } else {
        changed.push_back(std::move(user));
      }
    }
  } catch (const std::exception&) {
    Warn();
    return;
  }
  // The success message appears only once the store accepted the list; Adopt has already warned
  // otherwise.
  if (!Adopt(std::move(changed))) return;
  dialogs_.Tell(this, WindowDialogs::Icon::kInformation, "Локальный доступ",
                "Пользователь сохранён. Права применятся к следующему "
                "локальному подключению.");
}

void LocalUsersWindow::DeleteUser() {
  if (!dialogs_.Ask(this, "Локальный доступ",
                    "Удалить пользователя? Если удалить всех, останется вход "
                    "только по коду с подтверждением.",
                    true)) {
    return;
  }
  std::vector<LocalUser> changed = users_;
  try {
    // Deletion goes by the name field's text, not the selected row. A name not in the list removes
    // nothing, yet the unchanged list is still saved.
    const std::string name = ReadField(name_);
    std::erase_if(changed,
                  [&](const LocalUser& user) { return user.name == name; });
  } catch (const std::exception&) {
    Warn();
    return;
  }
  Adopt(std::move(changed));
}

bool LocalUsersWindow::Adopt(std::vector<LocalUser> changed) {
  try {
    // The store is written before users_ changes, so a refused save leaves the window showing the
    // old list.
    SaveLocalUsers(changed, protector_);
  } catch (const std::exception&) {
    Warn();
    return false;
  }
  users_ = std::move(changed);
  Refill();
  ClearPassword();
  return true;
}

void LocalUsersWindow::SignIn() {
  try {
    std::string name = ReadField(name_);
    std::string password = ReadField(password_);
    // Both fields are required here, unlike SaveUser, where an empty password keeps the old one.
    if (name.empty() || password.empty()) {
      Wipe(password);
      throw std::runtime_error("Credentials required");
    }
    record_.name = std::move(name);
    // The record's previous password is wiped before the new one replaces it.
    Wipe(record_.password);
    record_.password = std::move(password);
  } catch (const std::exception&) {
    Warn();
    return;
  }
  // confirmed is set only after the answer is stored; accept() then ends the exec loop in
  // OpenLocalUsersWindow.
  record_.confirmed = true;
  ClearPassword();
  accept();
}

void LocalUsersWindow::CodeOnly() {
  // Code only leaves both answer strings empty, which is how the caller tells it from a sign-in.
  record_.name.clear();
  Wipe(record_.password);
  record_.password.clear();
  record_.confirmed = true;
  ClearPassword();
  accept();
}

void LocalUsersWindow::Refill() {
  // Signals are blocked so clearing and refilling the list does not call SelectUser and overwrite
  // the fields.
  const QSignalBlocker quiet(list_);
  list_->clear();
  for (const LocalUser& user : users_) {
    list_->addItem(QString::fromStdString(user.name));
  }
}

void LocalUsersWindow::ClearPassword() { password_->clear(); }

void LocalUsersWindow::Warn() {
  dialogs_.Tell(
      this, WindowDialogs::Icon::kWarning,
      "Не удалось сохранить или продолжить",
      "Проверьте логин, пароль и права. Нужен хотя бы просмотр или чат; "
      "управление требует просмотра. Новый пароль — минимум 10 символов. "
      "Если данные повреждены или недоступны, доступ не включается.");
}

bool OpenLocalUsersWindow(LocalAccessRecord& record, QWidget* main_window,
                          const DataProtector& protector,
                          WindowDialogs& dialogs) {
  std::vector<LocalUser> users;
  // Only management needs the store; sign-in opens with an empty list.
  if (record.mode == LocalAccessRecord::Mode::kManagement) {
    try {
      users = LoadLocalUsers(protector);
    } catch (const std::exception&) {
      dialogs.Tell(main_window, WindowDialogs::Icon::kError, "Локальный доступ",
                   "Не удалось прочитать защищённые настройки. "
                   "Автоматически сбрасывать их нельзя.");
      return false;
    }
  }
  // Reset first, so closing the window any other way, and every management session, returns false.
  record.confirmed = false;
  LocalUsersWindow window(record, std::move(users), main_window, protector,
                          dialogs);
  window.exec();
  // The main window is activated again once the modal loop ends.
  if (main_window) main_window->activateWindow();
  return record.confirmed;
}

}  // namespace solvanexus
