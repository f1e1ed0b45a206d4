/*
 * Qt Test cases for the account sign-in page, run over FakeService so that every request and its
 * answer are under the test's control. Fixture builds the notifier, the sign-in logic and the page
 * in that order, then shows the page. A test sets service.answer, triggers sign-in or sign-out,
 * and calls Finish to hand the pending notice to the page. Closing the service before acting and
 * opening it before Finish lets the waiting state be checked in between.
 */
#include "ui/account_page.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include "service/form_encoding.h"
#include "ui/fake_service.h"
#include "ui/ui_style.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using testing::FakeService;
using testing::NextNotice;

// A 64-character lower-case token is the form the page accepts; the data rows below show that 63
// characters or upper case are refused.
const std::string kToken(64, 'a');

AccountResponse Answer(int status, FormFields fields = {}) {
  return AccountResponse{status, std::move(fields)};
}

AccountResponse SignedIn(const std::string& token = kToken) {
  return Answer(
      200, {{"token", token}, {"username", "Ольга"}, {"club", "Клуб «Север»"}});
}

// The page over a fake service, shown at the smallest window size.
struct Fixture {
  // Members are built in declaration order, so account receives the notifier and the service API
  // before page takes account.
  Fixture() : account(notifier, service.Api()), page(account) { page.show(); }
  QPushButton* Button(const QString& text) const {
    for (auto* button : page.findChildren<QPushButton*>()) {
      if (button->text() == text) return button;
    }
    return nullptr;
  }
  QString Status() const {
    return page.findChild<QLabel*>("AccountStatus")->text();
  }
  // Types the credentials and presses Enter in the password field.
  void SignInWithEnter() {
    page.login_field()->setText("owner");
    page.password_field()->setFocus();
    QTest::keyClicks(page.password_field(), "s3cret pass");
    QTest::keyClick(page.password_field(), Qt::Key_Return);
  }
  // Returns kNothing without touching the page when no notice is pending; otherwise the page
  // handles the answer.
  AccountSignIn::Next Finish() {
    if (!NextNotice(notifier)) return AccountSignIn::Next::kNothing;
    return page.OnAccountAnswer(false);
  }

  WindowNotifier notifier;
  FakeService service;
  AccountSignIn account;
  AccountPage page;
};

// A picture of the page on its card (as the main window paints it) goes to
// the build folder for a person to look at.
void SavePicture(AccountPage& page, bool signed_in, const char* name) {
  // The card is 400x448, with a title row at y 28 whose text depends on signed_in, and the page
  // drawn at (32,76) below it.
  QImage card(400, 448, QImage::Format_RGB32);
  card.fill(QColor(247, 249, 251));
  QPainter painter(&card);
  PaintRoundRect(painter, QRectF(0.5, 0.5, 399, 447), 16, Qt::white,
                 ui_colour::kAccountCardBorder);
  painter.setFont(AppFont(20, true));
  painter.setPen(ui_colour::kText);
  painter.drawText(QRect(32, 28, 336, 32), Qt::AlignLeft | Qt::AlignVCenter,
                   signed_in ? "Ваш аккаунт" : "Вход в аккаунт");
  page.render(&painter, QPoint(32, 76), QRegion(), QWidget::DrawChildren);
  painter.end();
  QDir().mkpath(SX_UI_PICTURES);
  QVERIFY(card.save(QString(SX_UI_PICTURES) + "/" + name));
}

class AccountPageTest : public QObject {
  Q_OBJECT

 private slots:
  void SignedOutPageAsksForLoginAndPassword() {
    Fixture f;
    QVERIFY(f.page.login_field()->isVisible());
    QVERIFY(f.page.password_field()->isVisible());
    QCOMPARE(f.page.password_field()->echoMode(), QLineEdit::Password);
    QCOMPARE(f.page.login_field()->maxLength(), 150);
    QCOMPARE(f.page.password_field()->maxLength(), 256);
    QCOMPARE(f.page.size(), QSize(336, 348));
    // Pressing the sign-in button with both fields empty shows a prompt and sends nothing to the
    // service.
    QTest::mouseClick(f.Button("Войти"), Qt::LeftButton);
    QCOMPARE(f.Status(), QString("Введите логин и пароль."));
    QVERIFY(f.service.calls().empty());
    f.page.login_field()->setText("owner");
    f.page.password_field()->setText("typed");
    SavePicture(f.page, false, "account-signed-out.png");
  }

  // Enter in the password field signs in like "Войти"; the password field
  // empties at once; a second press while waiting sends nothing.
  void SignsInOnceAndShowsTheAccount() {
    Fixture f;
    f.service.answer = [](std::string_view) { return SignedIn(); };
    // With the service closed, the request stays pending. This shows the waiting state: the
    // password is cleared and the button and login field are disabled.
    f.service.Close();
    f.SignInWithEnter();
    QVERIFY(f.page.password_field()->text().isEmpty());
    QVERIFY(!f.Button("Войти")->isEnabled());
    QVERIFY(!f.page.login_field()->isEnabled());
    QCOMPARE(f.Status(),
             QString("Проверяем аккаунт по защищённому соединению…"));
    // A second SignIn while waiting must not make a second call, which the single recorded call
    // below confirms.
    f.page.password_field()->setText("again");
    f.page.SignIn();
    f.service.Open();
    QCOMPARE(f.Finish(), AccountSignIn::Next::kNothing);
    const auto calls = f.service.calls();
    QCOMPARE(calls.size(), 1u);
    QCOMPARE(calls[0].operation, std::string("login"));
    // The password reaches the body only in FormEncode form, and login carries no token.
    QCOMPARE(calls[0].body,
             "username=owner&password=" + FormEncode("s3cret pass"));
    QCOMPARE(calls[0].token, std::string());
    QVERIFY(f.account.signed_in());
    QVERIFY(!f.page.login_field()->isVisible());
    QVERIFY(!f.Button("Войти")->isVisible());
    QCOMPARE(f.Status(), QString("Вход выполнен. Пароль не сохраняется на этом "
                                 "компьютере."));
    SavePicture(f.page, true, "account-signed-in.png");
    // Refresh(true) marks a running session; SignOut then has no effect and the account stays
    // signed in.
    f.page.Refresh(true);  // A session runs: no sign-out.
    f.page.SignOut();
    QVERIFY(f.account.signed_in());
  }

  void FailedSignInsStaySignedOut_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("text");
    const QString unavailable =
        "Сервис аккаунтов недоступен. Проверьте интернет и повторите.";
    // 401 and 429 each have their own message. A 500, no answer (status 0) and a 200 with a
    // malformed token all show the unavailable message.
    QTest::newRow("401") << 401 << ""
                         << "Неверный логин/пароль или срок входа истёк. "
                            "Войдите заново.";
    QTest::newRow("429")
        << 429 << ""
        << "Слишком много попыток. Повторите вход через 15 минут.";
    QTest::newRow("500") << 500 << "" << unavailable;
    QTest::newRow("no answer") << 0 << "" << unavailable;
    QTest::newRow("63-character token")
        << 200 << QString(63, 'a') << unavailable;
    QTest::newRow("upper-case token") << 200 << QString(64, 'A') << unavailable;
  }
  void FailedSignInsStaySignedOut() {
    QFETCH(int, status);
    QFETCH(QString, token);
    QFETCH(QString, text);
    Fixture f;
    // Only status 200 carries a token, so the token column matters only for the last two rows.
    f.service.answer = [&](std::string_view) {
      return status == 200 ? SignedIn(token.toStdString()) : Answer(status);
    };
    f.SignInWithEnter();
    f.Finish();
    QVERIFY(!f.account.signed_in());
    QCOMPARE(f.Status(), text);
    QVERIFY(f.page.password_field()->text().isEmpty());
    QVERIFY(f.page.login_field()->isVisible());
    QVERIFY(f.Button("Войти")->isEnabled());
  }

  // "Выйти" signs out here at once, even when the service cannot be
  // reached.
  void SignsOutEvenWithoutTheService() {
    // The loop runs sign-out once with the service confirming (200) and once with no answer (0).
    // Both sign out locally before the service replies; only the final message differs.
    for (const int status : {200, 0}) {
      Fixture f;
      f.service.answer = [](std::string_view) { return SignedIn(); };
      f.SignInWithEnter();
      f.Finish();
      QVERIFY(f.account.signed_in());
      f.service.answer = [&](std::string_view) { return Answer(status); };
      f.service.Close();
      f.page.SignOut();
      QVERIFY(!f.account.signed_in());
      QVERIFY(f.page.login_field()->isVisible());
      QCOMPARE(f.Status(), QString("Завершаем вход в аккаунт…"));
      f.service.Open();
      f.Finish();
      // The logout call carries the token issued at sign-in.
      QCOMPARE(f.service.calls().back().operation, std::string("logout"));
      QCOMPARE(f.service.calls().back().token, kToken);
      QCOMPARE(f.Status(),
               status == 200
                   ? QString("Вы вышли из аккаунта.")
                   : QString("Вход на этом ПК завершён. На сервере токен "
                             "истечёт в течение 2 часов."));
    }
  }

  void CabinetAddressIsTheConsolePasswordPage() {
    // Only the scheme and the trailing fragment of the address are checked.
    QVERIFY(AccountCabinetUrl().startsWith("https://"));
    QVERIFY(AccountCabinetUrl().endsWith("/#password"));
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::AccountPageTest, "account_page_test");
#include "account_page_test.moc"
