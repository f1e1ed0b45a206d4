#include "ui/form_parts.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "ui/fake_hotkey.h"
#include "ui/fake_service.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using testing::FakeHotkey;
using testing::FakeService;

const std::string kToken(64, 'a');

// A folder whose recent list holds two partners.
std::filesystem::path SeededFolder(const QTemporaryDir& dir) {
  const std::filesystem::path folder = dir.path().toStdString();
  std::ofstream(folder / kRecentFileName) << "I:ABCDEF123456\nL:192.168.1.10\n";
  return folder;
}

// The main window with the forms over a stand-in service, a private
// address book and start-up options; sessions wait until stopped.
struct Harness {
  Harness()
      : window(state, hotkey),
        parts(new FormParts(
            window, service.Api(), AddressBook(SeededFolder(dir)),
            StartupOptions(
                AutostartEntry(std::filesystem::path(dir.path().toStdString()) /
                               "solvanexus.desktop"),
                SettingsFile(std::filesystem::path(dir.path().toStdString()) /
                             "settings-v1.txt"),
                [] { return std::filesystem::path("/opt/solvanexus"); }))) {
    window.set_session_runner(
        [](SessionRequest&, SessionState& session, SessionNotifier*) {
          std::unique_lock lock(session.session_lock);
          session.session_wake.wait(
              lock, [&] { return session.stop_requested.load(); });
        });
    window.resize(1200, 800);
    window.show();
  }
  // Waits for the account answer (the forms handle it themselves).
  bool AccountAnswered() {
    return QTest::qWaitFor([this] { return !parts->account().in_flight(); },
                           10000);
  }
  void SignIn() {
    service.answer = [](std::string_view) {
      return AccountResponse{
          200, {{"token", kToken}, {"username", "owner"}, {"club", "Север"}}};
    };
    AccountPage& page = parts->account_page();
    page.login_field()->setText("owner");
    page.password_field()->setText("secret");
    page.SignIn();
    QVERIFY(AccountAnswered());
  }
  void Save(const char* name) {
    QDir().mkpath(SX_UI_PICTURES);
    QVERIFY(window.grab().save(QString(SX_UI_PICTURES) + "/" + name));
  }

  QTemporaryDir dir;
  FakeService service;
  SessionState state;
  FakeHotkey hotkey;
  MainWindow window;
  FormParts* parts;
};

class FormPartsTest : public QObject {
  Q_OBJECT

 private slots:
  void DashboardShowsBlockRowsAndTheAddressBook() {
    Harness h;
    h.window.SetPublicId("G0123456789A");
    h.window.SetPublicRouteState(PublicRouteState::kConfirmed);
    auto* own = h.window.findChild<QLineEdit*>("Block275");
    QVERIFY(own != nullptr);
    QCOMPARE(own->text(), QString("G012"));
    QCOMPARE(h.window.findChild<QLineEdit*>("Block277")->text(),
             QString("789A"));
    QCOMPARE(h.window.address_list()->count(), 2);
    h.window.findChild<QLineEdit*>("Block270")->setText("ABCD");
    QCOMPARE(h.window.partner_id_box()->currentText(), QString("ABCD"));
    h.Save("main-dashboard.png");
  }

  // Signed in, "Подключиться" asks the service first; a 401 signs out,
  // opens the account page and starts nothing.
  void SignedInConnectionChecksTheAccountFirst() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowActive(&h.window));
    h.SignIn();
    QVERIFY(h.parts->account().signed_in());
    QVERIFY(!h.window.account_open());
    h.window.partner_id_box()->setEditText("ABCD EF12 3456");
    h.window.partner_code_edit()->setText("7QMX4HTW");
    h.service.answer = [](std::string_view) {
      return AccountResponse{401, {}};
    };
    h.window.BeginConnection(false);
    QVERIFY(!h.window.session_running());
    QVERIFY(h.AccountAnswered());
    QCOMPARE(h.service.calls().back().operation, std::string("me"));
    QCOMPARE(h.service.calls().back().token, kToken);
    QVERIFY(!h.window.session_running());
    QVERIFY(!h.parts->account().signed_in());
    QVERIFY(h.window.account_open());
    h.Save("main-account-page.png");
    // "Подключение" closes the page for good and types into the partner ID.
    h.window.ShowConnectionPage();
    h.window.Refresh();
    QVERIFY(!h.window.account_open());
    QCOMPARE(QApplication::focusWidget(),
             h.window.findChild<QLineEdit*>("Block270"));

    // Signed in again, a confirmed account starts the Host session.
    h.SignIn();
    h.service.answer = [](std::string_view) {
      return AccountResponse{200, {{"username", "owner"}, {"club", "Север"}}};
    };
    h.window.BeginConnection(true);
    QVERIFY(h.AccountAnswered());
    QVERIFY(h.window.session_running());
    h.window.EndSession();
    QTRY_VERIFY(!h.window.session_running());
  }

  // An enrolled club computer tells the service the relay ID it waits on as
  // soon as it registers at the relay (a Viewer resolves its permanent ID
  // then, before any session streams), and that it waits no more once the
  // session ends.
  void EnrolledHostReportsTheRelayIdItWaitsOn() {
    Harness h;
    h.service.answer = [](std::string_view operation) {
      if (operation == "device-request") {
        return AccountResponse{200, {{"boot_token", kToken}, {"code", "C0DE"}}};
      }
      return AccountResponse{
          200, {{"state", "approved"}, {"id", "K0123456789A"}, {"name", "PC"}}};
    };
    DeviceEnrollment& enrollment = h.parts->enrollment();
    enrollment.RequestEnrollment(false, u"club-one", u"pc", "");
    QTRY_VERIFY(!enrollment.in_flight());
    h.window.parts().device_heartbeat();
    QTRY_VERIFY(enrollment.enrolled());
    const auto heartbeats = [&h](const std::string& body) {
      int count = 0;
      for (const auto& call : h.service.calls()) {
        count += call.operation == "device-heartbeat" && call.body == body;
      }
      return count;
    };
    QCOMPARE(heartbeats("relay="), 1);

    h.window.StartConnection(true);
    h.state.set_internet_id("0123456789AB");
    h.state.PostStatus("waiting at the relay");
    QTRY_COMPARE(heartbeats("relay=0123456789AB"), 1);
    QVERIFY(!h.state.host_session_active);
    h.window.EndSession();
    QTRY_VERIFY(!h.window.session_running());
    QTRY_COMPARE(heartbeats("relay="), 2);
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::FormPartsTest, "form_parts_test");
#include "form_parts_test.moc"
