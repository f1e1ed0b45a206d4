/*
 * Drives EnrollmentWindow and DeviceEnrollment together against FakeService: a request for a
 * registration code, heartbeats until the agent approves, the stop after too long without
 * approval, and the refusals and bad answers. Fixture wires the two the way the main window does.
 * Each test starts a request through the window or OnTimer, then calls Answer, which waits for the
 * notifier, passes the answer to the enrollment and refreshes the window. The test then checks the
 * status text and the calls the fake recorded.
 */
#include "ui/enrollment_window.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>

#include "service/form_encoding.h"
#include "ui/fake_service.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using testing::FakeService;
using testing::NextNotice;

using EnrollmentClock = DeviceEnrollment::Clock;

// A 64-character boot token is accepted; a 63-character token of the same letter is reported as a
// bad answer in RefusesDuringASessionAndFlagsBadAnswers.
const std::string kBootToken(64, 'b');

struct Fixture {
  // Members are built in declaration order, so notifier and service exist before enrollment, and
  // enrollment exists before the window that uses it; the lambda reads session_active at each
  // call, so tests can change it afterwards.
  Fixture()
      : enrollment(notifier, service.Api()),
        window(
            enrollment, [this] { return session_active; }, nullptr) {
    window.ShowAndRaise();
  }
  QString Status() const { return window.status_field()->toPlainText(); }
  // Waits for the device answer and hands it to the window like the main
  // window does.
  bool Answer(EnrollmentClock::time_point now = EnrollmentClock::now()) {
    // Returns false when no notice arrives; otherwise it returns OnDeviceAnswer's flag, which is
    // true when the session must stop.
    if (!NextNotice(notifier)) return false;
    const bool stop = enrollment.OnDeviceAnswer(now);
    window.Refresh();
    return stop;
  }

  WindowNotifier notifier;
  FakeService service;
  bool session_active = false;
  DeviceEnrollment enrollment;
  EnrollmentWindow window;
};

AccountResponse CodeAnswer(const std::string& token) {
  return AccountResponse{200, {{"boot_token", token}, {"code", "K7Q2-9XPM"}}};
}

class EnrollmentWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void ShowsTheInitialForm() {
    Fixture f;
    QCOMPARE(f.window.objectName(), QString("SolvanexusEnrollment"));
    QCOMPARE(f.window.windowTitle(), QString("Компьютер клуба / CCBoot"));
    QCOMPARE(f.window.club_login_field()->text(), QString("club-one"));
    QCOMPARE(f.window.club_login_field()->maxLength(), 150);
    QCOMPARE(f.window.request_button()->geometry(), QRect(360, 48, 230, 34));
    QCOMPARE(f.Status(),
             QString("После каждого запуска требуется подтверждение агента.\n"
                     "Пароль клуба не сохраняется в общем образе."));
    QVERIFY(f.window.status_field()->isReadOnly());
    // Closing only hides.
    f.window.close();
    QVERIFY(!f.window.isVisible());
    f.window.ShowAndRaise();
    QVERIFY(f.window.isVisible());
  }

  // A code, then heartbeats until the agent approves: one request per
  // click, the button waits for each answer.
  void EnrolsThroughCodeAndHeartbeat() {
    Fixture f;
    f.service.answer = [](std::string_view operation) {
      if (operation == "device-request") return CodeAnswer(kBootToken);
      return AccountResponse{200, {{"state", "pending"}}};
    };
    // While the fake is closed the request stays in flight, so the button stays disabled and a
    // second request sends nothing; opening the fake lets the single call through.
    f.service.Close();
    f.window.club_login_field()->setText("Клуб один");
    QTest::mouseClick(f.window.request_button(), Qt::LeftButton);
    QVERIFY(!f.window.request_button()->isEnabled());
    f.window.RequestEnrollment();  // Still in flight: nothing sent.
    f.service.Open();
    QVERIFY(!f.Answer());
    QVERIFY(f.window.request_button()->isEnabled());
    const auto calls = f.service.calls();
    QCOMPARE(calls.size(), 1u);
    QCOMPARE(calls[0].operation, std::string("device-request"));
    QVERIFY(calls[0].body.starts_with("club=" + FormEncode("Клуб один") +
                                      "&name="));
    QVERIFY(calls[0].body.find("&mac=") != std::string::npos);
    QCOMPARE(calls[0].token, std::string());
    QCOMPARE(f.Status(),
             QString("Код регистрации: K7Q2-9XPM\nДействует 10 минут. "
                     "Подтвердите его в агенте клуба."));

    const auto start = EnrollmentClock::now();
    // With a boot token held, the timer sends a heartbeat that carries it as the token, and the
    // "pending" answer shows the waiting status with the code.
    QVERIFY(!f.enrollment.OnTimer(start, ""));
    QVERIFY(!f.Answer(start));
    QCOMPARE(f.service.calls().back().token, kBootToken);
    QCOMPARE(f.Status(), QString("Ожидание подтверждения. Код: K7Q2-9XPM"));

    f.service.answer = [](std::string_view) {
      return AccountResponse{
          200,
          {{"state", "approved"}, {"id", "K0123456789A"}, {"name", "PC-7"}}};
    };
    // A relay ID passed to the timer becomes the whole heartbeat body, as relay=ID.
    QVERIFY(!f.enrollment.OnTimer(start, "ABCDEF123456"));
    QVERIFY(!f.Answer(start));
    QCOMPARE(f.service.calls().back().body, std::string("relay=ABCDEF123456"));
    QCOMPARE(f.Status(), QString("ПК зарегистрирован: PC-7\nПостоянный ID: "
                                 "K0123456789A\nДля сеанса нажмите "
                                 "«Предоставить доступ»."));
    QDir().mkpath(SX_UI_PICTURES);
    QVERIFY(f.window.grab().save(QString(SX_UI_PICTURES) +
                                 "/enrollment-approved.png"));

    // No approved answer for more than 85 s: the session must stop.
    QVERIFY(f.enrollment.OnTimer(start + std::chrono::seconds(86), ""));
    // OnTimer returned true 86 s after the last approved answer; the refresh shows the stop
    // message, and the device token has been dropped.
    f.window.Refresh();
    QCOMPARE(f.Status(), QString("Сервер не подтверждает регистрацию. Сеанс "
                                 "остановлен; получите новый код."));
    QVERIFY(f.enrollment.DeviceToken().empty());
  }

  void RefusesDuringASessionAndFlagsBadAnswers() {
    Fixture f;
    // The window's lambda reads this flag, so while a session runs the click only shows a message
    // box and nothing is sent.
    f.session_active = true;
    QTest::mouseClick(f.window.request_button(), Qt::LeftButton);
    auto* box = f.window.findChild<QMessageBox*>();
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), QString("Сначала завершите сеанс."));
    QCOMPARE(box->windowTitle(), QString("Регистрация ПК"));
    box->accept();
    QVERIFY(f.service.calls().empty());

    f.session_active = false;
    f.service.answer = [](std::string_view) {
      return CodeAnswer(std::string(63, 'b'));
    };
    f.window.RequestEnrollment();
    f.Answer();
    QCOMPARE(f.Status(), QString("Некорректный ответ сервера регистрации."));
    QVERIFY(f.enrollment.DeviceToken().empty());
    // The rejected answer left no token, so the timer sends no heartbeat and the call count stays
    // at one.
    f.enrollment.OnTimer(EnrollmentClock::now(),
                         "");  // No token: no heartbeat.
    QCOMPARE(f.service.calls().size(), 1u);

    // An answer with status 0 and no fields is reported as the service being unreachable.
    f.service.answer = [](std::string_view) { return AccountResponse{0, {}}; };
    f.window.RequestEnrollment();
    f.Answer();
    QCOMPARE(f.Status(),
             QString("Сервер регистрации недоступен. Получите новый код."));
    QDir().mkpath(SX_UI_PICTURES);
    QVERIFY(f.window.grab().save(QString(SX_UI_PICTURES) +
                                 "/enrollment-unavailable.png"));
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::EnrollmentWindowTest, "enrollment_window_test");
#include "enrollment_window_test.moc"
