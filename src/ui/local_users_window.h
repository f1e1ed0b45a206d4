#ifndef SOLVANEXUS_UI_LOCAL_USERS_WINDOW_H_
#define SOLVANEXUS_UI_LOCAL_USERS_WINDOW_H_

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <string>
#include <vector>

#include "localusers/local_users.h"
#include "platform/data_protection.h"
#include "ui/flat_button.h"
#include "ui/window_dialogs.h"

namespace solvanexus {

// What the local access window is opened for and what it answers.
struct LocalAccessRecord {
  enum class Mode { kSignIn = 0, kManagement = 1 };

  Mode mode = Mode::kManagement;
  // Set when the sign-in mode was closed with one of its two buttons.
  bool confirmed = false;
  // Sign-in answer; both empty for "code only". The password is wiped with
  // the record.
  std::string name;
  std::string password;

  ~LocalAccessRecord();
};

// The modal local access window ("SolvanexusLocalAccess", "Solvanexus ·
// Локальный доступ"). Management mode lists, adds, changes and deletes the
// local users, writing every change to the store at once; sign-in mode asks
// for a local account name and password, or code only. A failed command
// shows the one warning and leaves the window open with nothing saved.
// Window thread only; passwords read from the fields are wiped after use.
class LocalUsersWindow final : public QDialog {
  Q_OBJECT

 public:
  // `users` is the loaded store (management mode).
  LocalUsersWindow(LocalAccessRecord& record, std::vector<LocalUser> users,
                   QWidget* main_window,
                   const DataProtector& protector = UserDataProtector(),
                   WindowDialogs& dialogs = StandardDialogs());

  const std::vector<LocalUser>& users() const { return users_; }

  // The commands; each shows its own outcome.
  void SelectUser(int row);
  void SaveUser();
  void DeleteUser();
  void SignIn();
  void CodeOnly();

  // Null in sign-in mode.
  QListWidget* user_list() const { return list_; }
  QLineEdit* name_edit() const { return name_; }
  QLineEdit* password_edit() const { return password_; }
  // View, control, chat; null in sign-in mode.
  QCheckBox* right_box(int index) const { return rights_[index]; }

 private:
  // Saves `changed`, then shows it and clears the password; false (after
  // the warning) when the store refused it.
  bool Adopt(std::vector<LocalUser> changed);
  void Refill();
  void ClearPassword();
  void Warn();

  LocalAccessRecord& record_;
  std::vector<LocalUser> users_;
  const DataProtector& protector_;
  WindowDialogs& dialogs_;
  QListWidget* list_ = nullptr;
  QLineEdit* name_;
  QLineEdit* password_;
  QCheckBox* rights_[3] = {nullptr, nullptr, nullptr};
};

// Runs the window modally over `main_window` and returns the confirmed
// flag. Management mode first loads the store; when that fails it says so
// ("Не удалось прочитать защищённые настройки…") and does not open, leaving
// the file untouched. The caller does not open it while the Host is sharing
// or an account request is in flight.
bool OpenLocalUsersWindow(LocalAccessRecord& record, QWidget* main_window,
                          const DataProtector& protector = UserDataProtector(),
                          WindowDialogs& dialogs = StandardDialogs());

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_LOCAL_USERS_WINDOW_H_
