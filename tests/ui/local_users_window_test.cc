/*
 * Tests LocalUsersWindow in its user-managing and sign-in modes against a real DataProtector
 * backed by a key-file store, with FakeDialogs recording every message and answering every
 * question. Qt Test runs init() before each slot, so each case starts with a fresh temporary
 * folder, LOCALAPPDATA pointed inside it, and a new protector. The cases then read the store back
 * through LoadLocalUsers, LocalUsersPath and VerifyLocalUser to confirm what was or was not
 * written. In sign-in mode the window fills the shared LocalAccessRecord instead of writing to the
 * store.
 */
#include "ui/local_users_window.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include "fake_dialogs.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using testing::FakeDialogs;

// Every refused save shows this same warning, so each refused case compares against a single text.
const QString kWarning =
    "Проверьте логин, пароль и права. Нужен хотя бы просмотр или чат; "
    "управление требует просмотра. Новый пароль — минимум 10 символов. Если "
    "данные повреждены или недоступны, доступ не включается.";

// Builds a protector with exactly one key store, a key-file store in `folder`.
std::unique_ptr<DataProtector> TestProtector(const QString& folder) {
  std::vector<std::unique_ptr<UserKeyStore>> stores;
  stores.push_back(MakeKeyFileStore(folder.toStdString()));
  return std::make_unique<DataProtector>(std::move(stores));
}

class LocalUsersWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Each case has a store folder of its own.
  void init() {
    // Replacing the pointer destroys the previous case's QTemporaryDir, which removes its files.
    // The environment variable is set before the protector is built.
    folder_ = std::make_unique<QTemporaryDir>();
    qputenv("LOCALAPPDATA", folder_->filePath("local").toUtf8());
    protector_ = TestProtector(folder_->filePath("keys"));
  }

  // Adding a user, selecting it, changing only its rights with an empty
  // password, and deleting it: every change is in the store at once.
  void ManagesUsers() {
    FakeDialogs dialogs;
    LocalAccessRecord record;
    LocalUsersWindow window(record, {}, nullptr, *protector_, dialogs);
    QCOMPARE(window.objectName(), QString("SolvanexusLocalAccess"));
    QCOMPARE(window.size(), QSize(640, 560));
    QCOMPARE(window.password_edit()->echoMode(), QLineEdit::Password);
    // The defaults are box 0 and box 2 checked and box 1 unchecked; saving these defaults stores
    // rights 5.
    QVERIFY(window.right_box(0)->isChecked());
    QVERIFY(!window.right_box(1)->isChecked());
    QVERIFY(window.right_box(2)->isChecked());

    window.name_edit()->setText("kassa.1");
    window.password_edit()->setText("0123456789");
    window.SaveUser();
    QCOMPARE(dialogs.told.back().text,
             QString("Пользователь сохранён. Права применятся к следующему "
                     "локальному подключению."));
    // A successful save clears the password field.
    QVERIFY(window.password_edit()->text().isEmpty());
    std::vector<LocalUser> stored = LoadLocalUsers(*protector_);
    QCOMPARE(stored.size(), size_t{1});
    QCOMPARE(stored[0].rights, 5);
    QCOMPARE(VerifyLocalUser(stored, "kassa.1", "0123456789"), 5);
    QCOMPARE(window.user_list()->count(), 1);
    testing::SavePicture(&window, "local_users");

    // Selecting the row reloads the stored user into the fields, overwriting the edits made just
    // before it.
    window.name_edit()->clear();
    window.right_box(0)->setChecked(false);
    window.user_list()->setCurrentRow(0);
    QCOMPARE(window.name_edit()->text(), QString("kassa.1"));
    QVERIFY(window.right_box(0)->isChecked());
    QVERIFY(!window.right_box(1)->isChecked());
    QVERIFY(window.right_box(2)->isChecked());

    // Only box 1 changes and the password is left empty, so the rights become 7 while the stored
    // key stays the same.
    window.right_box(1)->setChecked(true);
    window.SaveUser();
    const std::vector<LocalUser> changed = LoadLocalUsers(*protector_);
    QCOMPARE(changed[0].rights, 7);
    QVERIFY(changed[0].key == stored[0].key);

    // The first delete is answered No and keeps the user; the second is answered Yes and removes
    // it.
    dialogs.answers = {false, true};
    window.DeleteUser();
    QCOMPARE(LoadLocalUsers(*protector_).size(), size_t{1});
    window.DeleteUser();
    QVERIFY(LoadLocalUsers(*protector_).empty());
    QCOMPARE(window.user_list()->count(), 0);
    QCOMPARE(dialogs.asked.back().text,
             QString("Удалить пользователя? Если удалить всех, останется "
                     "вход только по коду с подтверждением."));
  }

  // Refused saves warn, keep the window open and write nothing.
  void RefusedSavesWriteNothing() {
    struct Case {
      const char* name;
      const char* password;
      bool view, control, chat;
    };
    const Case cases[] = {
        {"kassa", "0123456789", false, true, false},   // Control, no view.
        {"kassa", "0123456789", false, false, false},  // No rights.
        {"kassa", "012345678", true, false, true},     // 9 characters.
        {"Kassa", "0123456789", true, false, true},    // Upper case.
        {"", "0123456789", true, false, true},         // No name.
        {"kassa", "", true, false, true},              // New user, no password.
    };
    // Each case gets its own dialogs and window, so exactly one warning is expected per case, and
    // the store file must still be absent afterwards.
    for (const Case& c : cases) {
      FakeDialogs dialogs;
      LocalAccessRecord record;
      LocalUsersWindow window(record, {}, nullptr, *protector_, dialogs);
      window.name_edit()->setText(c.name);
      window.password_edit()->setText(c.password);
      window.right_box(0)->setChecked(c.view);
      window.right_box(1)->setChecked(c.control);
      window.right_box(2)->setChecked(c.chat);
      window.SaveUser();
      QCOMPARE(dialogs.told.size(), size_t{1});
      QCOMPARE(dialogs.told[0].icon, WindowDialogs::Icon::kWarning);
      QCOMPARE(dialogs.told[0].title,
               QString("Не удалось сохранить или продолжить"));
      QCOMPARE(dialogs.told[0].text, kWarning);
      QVERIFY(!std::filesystem::exists(LocalUsersPath()));
      QVERIFY(window.users().empty());
    }
  }

  // A store that cannot be opened keeps the window closed and the file as
  // it was.
  void DamagedStoreDoesNotOpen() {
    // Writes an unreadable store at the real path before opening. Opening must fail with one error
    // and leave the bytes exactly as written.
    std::filesystem::create_directories(LocalUsersPath().parent_path());
    QFile file(QString::fromStdString(LocalUsersPath().string()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a protected store");
    file.close();
    FakeDialogs dialogs;
    LocalAccessRecord record;
    QVERIFY(!OpenLocalUsersWindow(record, nullptr, *protector_, dialogs));
    QCOMPARE(dialogs.told.size(), size_t{1});
    QCOMPARE(dialogs.told[0].icon, WindowDialogs::Icon::kError);
    QCOMPARE(dialogs.told[0].title, QString("Локальный доступ"));
    QCOMPARE(dialogs.told[0].text,
             QString("Не удалось прочитать защищённые настройки. "
                     "Автоматически сбрасывать их нельзя."));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not a protected store"));
  }

  // Sign-in mode: both fields or code only; the password field masks.
  void SignInAnswers() {
    FakeDialogs dialogs;
    LocalAccessRecord record;
    record.mode = LocalAccessRecord::Mode::kSignIn;
    {
      LocalUsersWindow window(record, {}, nullptr, *protector_, dialogs);
      QCOMPARE(window.size(), QSize(640, 440));
      QVERIFY(window.user_list() == nullptr);
      QCOMPARE(window.password_edit()->echoMode(), QLineEdit::Password);
      testing::SavePicture(&window, "local_sign_in");
      window.name_edit()->setText("kassa");
      // With only a name given, signing in warns and leaves the record unconfirmed.
      window.SignIn();
      QCOMPARE(dialogs.told.size(), size_t{1});
      QVERIFY(!record.confirmed);
      window.password_edit()->setText("пароль-0123");
      window.SignIn();
      QVERIFY(record.confirmed);
      QCOMPARE(record.name, std::string("kassa"));
      QCOMPARE(record.password, std::string("пароль-0123"));
      // The password is copied into the record and then cleared from the field.
      QVERIFY(window.password_edit()->text().isEmpty());
    }
    record.confirmed = false;
    LocalUsersWindow window(record, {}, nullptr, *protector_, dialogs);
    // Code-only sign-in confirms the record with an empty name and password.
    window.CodeOnly();
    QVERIFY(record.confirmed);
    QVERIFY(record.name.empty() && record.password.empty());
  }

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  // Built in init() from `folder_`, so it always uses the current case's key folder.
  std::unique_ptr<DataProtector> protector_;
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::LocalUsersWindowTest, "local_users_window_test");
#include "local_users_window_test.moc"
