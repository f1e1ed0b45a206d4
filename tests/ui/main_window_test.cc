/*
 * Drives MainWindow through a harness whose session runner records the SessionRequest it gets and
 * then blocks until SessionState's stop_requested is set, so a started session stays running until
 * the test ends it. Tests act as a user would: they click buttons found by object name, post
 * statuses through SessionState and call window methods, then check which controls the current
 * layout places, their rectangles, enabled states and texts. Modal boxes are read and closed by a
 * zero-delay timer queued before the call that opens them. Key handling is checked by calling
 * KeyRouter::eventFilter directly and reading the return value that reports whether the key was
 * consumed.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <mutex>

#include "ui/approval_questions.h"
#include "ui/expected_texts.h"
#include "ui/fake_hotkey.h"
#include "ui/key_router.h"
#include "ui/tray_icon.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using namespace solvanexus::testing;

// Expected texts are stored as UTF-8 C strings; converting them with fromUtf8 keeps the Cyrillic
// intact when they are compared with a QString.
QString U(const char* text) { return QString::fromUtf8(text); }

// A window with a session runner that waits until the session is stopped
// and remembers the request it got.
struct WindowHarness {
  WindowHarness() : window(state, hotkey) {
    // The runner copies the request under `mutex` because Seen() may read it while the runner
    // writes it. It then waits on session_wake, so the session counts as running until the window
    // requests a stop.
    window.set_session_runner([this](SessionRequest& request,
                                     SessionState& session, SessionNotifier*) {
      {
        std::lock_guard lock(mutex);
        seen = request;
      }
      // The wait predicate checks stop_requested again, so a stop set before the wait begins, or a
      // spurious wakeup, neither hangs the runner nor ends it early.
      std::unique_lock lock(session.session_lock);
      session.session_wake.wait(lock,
                                [&] { return session.stop_requested.load(); });
    });
  }
  // Returns a copy made under the lock. Before any session starts it is a default SessionRequest,
  // which is why tests poll with QTRY for a non-empty field.
  SessionRequest Seen() {
    std::lock_guard lock(mutex);
    return seen;
  }
  // Visible means the current layout gives the control a rectangle, not that Qt shows the widget;
  // Enabled reads the widget's own enabled flag.
  bool Visible(Ctl ctl) { return window.layout_now().at(ctl).has_value(); }
  bool Enabled(Ctl ctl) { return window.widget(ctl)->isEnabled(); }

  SessionState state;
  FakeHotkey hotkey;
  // Declared after state and hotkey because its constructor takes both; mutex and seen come later
  // but are touched only once a session starts.
  MainWindow window;
  std::mutex mutex;
  SessionRequest seen;
};

// Answers (or reads) the next modal box once the event loop shows it.
void OnNextBox(std::function<void(QMessageBox*)> handle) {
  // With zero delay the lambda runs on the next event-loop pass, which happens inside the modal
  // box's own loop. The call must therefore come before the code that opens the box. done(No) then
  // closes the box so that code returns.
  QTimer::singleShot(0, [handle] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box);
    handle(box);
    box->done(QMessageBox::No);
  });
}

// The window as painted, into the pictures folder.
void SavePicture(MainWindow& window, const char* name) {
  // mkpath creates the folder named by SX_UI_PICTURES when it is missing, so the save can succeed
  // on a clean checkout.
  QDir().mkpath(SX_UI_PICTURES);
  QVERIFY(window.grab().save(QString(SX_UI_PICTURES) + "/" + name));
}

void Click(MainWindow& window, const char* name) {
  // Buttons are found by objectName, so renaming a control's object name breaks these clicks;
  // QVERIFY fails the test on a missing button.
  auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name));
  QVERIFY(button);
  button->click();
}

// Q_OBJECT in a .cc file needs the moc output included at the end, which the last line of this
// file does.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void StartsOnTheConnectionPageWithTheTextsOfTheProgram() {
    WindowHarness h;
    MainWindow& w = h.window;
    QCOMPARE(w.objectName(), QStringLiteral("SolvanexusSupport"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Solvanexus"));
    QCOMPARE(w.size(), QSize(1200, 800));
    QCOMPARE(w.minimumSize(), QSize(1000, 720));
    // kMainWindowTexts pairs object names with expected captions; every listed control is read as
    // a button.
    for (const ControlText& expected : kMainWindowTexts) {
      QWidget* control =
          w.findChild<QWidget*>(QString::fromLatin1(expected.object_name));
      QVERIFY2(control, expected.object_name);
      const QString text = qobject_cast<QAbstractButton*>(control)->text();
      QCOMPARE(text, U(expected.text));
    }
    QCOMPARE(w.own_code_edit()->placeholderText(), U(kOwnCodeCue));
    QCOMPARE(w.partner_code_edit()->placeholderText(), U(kPartnerCodeCue));
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(w.quality_box()->itemText(i), U(kQualityEntries[i]));
    }
    QCOMPARE(w.quality_choice(), 0);
    w.quality_box()->setCurrentIndex(2);
    QCOMPARE(w.quality_choice(), 2);
    w.quality_box()->setCurrentIndex(0);
    for (int i = 0; i < 2; ++i) {
      QCOMPARE(w.mode_box()->itemText(i), U(kModeEntries[i]));
    }
    // With no ID known yet, the field shows an ellipsis.
    QCOMPARE(w.own_id_edit()->text(), QStringLiteral("..."));
    QVERIFY(h.Enabled(Ctl::kShare) && h.Visible(Ctl::kShare));
    QVERIFY(!h.Enabled(Ctl::kEnd) && !h.Enabled(Ctl::kCopyCode));
    QVERIFY(!h.Enabled(Ctl::kMode) && !h.Enabled(Ctl::kChat));
    QVERIFY(!h.Visible(Ctl::kAllow) && !h.Visible(Ctl::kBack));
    QVERIFY(!w.account_open() && w.layout_now().dashboard);
    QVERIFY(!h.Visible(Ctl::kSignOut));
  }

  // The ID field shows the public ID while the service confirms it, else
  // the permanent ID, else the relay ID, grouped in fours; with none and the
  // service unreachable it says why instead of offering an ID.
  void ShowsTheBestKnownIdInGroups() {
    WindowHarness h;
    MainWindow& w = h.window;
    w.resize(1200, 800);
    // A public ID alone is not shown: until its route is confirmed, the field keeps the ellipsis.
    w.SetPublicId("G0123456789B");
    QCOMPARE(w.own_id_edit()->text(), QStringLiteral("..."));  // Checking.
    QCOMPARE(w.OwnIdLabel(), U("ID этого компьютера"));
    // With no ID to offer and the service unavailable, the label explains why, and the ID field
    // and copy button leave the layout.
    w.SetPublicRouteState(PublicRouteState::kUnavailable);
    QCOMPARE(w.own_id_edit()->text(), QStringLiteral("..."));
    QCOMPARE(w.OwnIdLabel(), U("Сервис клуба недоступен"));
    QVERIFY(!h.Visible(Ctl::kOwnId) && !h.Visible(Ctl::kCopyId));
    SavePicture(w, "dashboard-service-unavailable.png");
    // A relay ID is shown in groups of four, e.g. "ABCDEF123456" becomes "ABCD EF12 3456", and the
    // label still reports the service as unavailable.
    h.state.set_internet_id("ABCDEF123456");  // Waiting at the relay.
    w.Refresh();
    QCOMPARE(w.own_id_edit()->text(), QStringLiteral("ABCD EF12 3456"));
    QVERIFY(h.Visible(Ctl::kOwnId) && h.Visible(Ctl::kCopyId));
    QCOMPARE(w.OwnIdLabel(), U("Сервис клуба недоступен"));
    SavePicture(w, "dashboard-service-unavailable-relay-id.png");
    // A permanent ID takes precedence over the relay ID, and a confirmed public ID over both.
    w.SetPermanentId("K0123456789A");
    QCOMPARE(w.own_id_edit()->text(), QStringLiteral("K012 3456 789A"));
    w.SetPublicRouteState(PublicRouteState::kConfirmed);
    QCOMPARE(w.own_id_edit()->text(), QStringLiteral("G012 3456 789B"));
    QCOMPARE(w.OwnIdLabel(), U("ID этого компьютера"));
  }

  void ModeBoxStaysOnInternet() {
    WindowHarness h;
    // Choosing index 0 is reverted to index 1, and the box stays disabled.
    h.window.mode_box()->setCurrentIndex(0);
    QCOMPARE(h.window.mode_box()->currentIndex(), 1);
    QVERIFY(!h.window.mode_box()->isEnabled());
  }

  // A Host session from start to end: the rules for every control, the
  // approval, the view, F12 and the session-ended notice.
  void HostSessionWalksThroughItsStates() {
    WindowHarness h;
    MainWindow& w = h.window;
    Click(w, "share");
    QVERIFY(w.session_running() && h.hotkey.registered);
    QTRY_COMPARE(h.state.status_text(), std::string(kHostStarting));
    QTRY_COMPARE(w.windowTitle(), U("Solvanexus · 0.15.8"));
    QVERIFY(!h.Enabled(Ctl::kShare) && !h.Enabled(Ctl::kConnect));
    QVERIFY(h.Enabled(Ctl::kEnd) && h.Enabled(Ctl::kCopyCode));
    QVERIFY(!h.Enabled(Ctl::kPartnerId) && !h.Enabled(Ctl::kPartnerCode));
    QVERIFY(!h.Enabled(Ctl::kVideoTest) && !h.Enabled(Ctl::kMyScreen));
    QVERIFY(!h.Enabled(Ctl::kAccount) && !h.Enabled(Ctl::kSignOut));
    // The runner receives the request asynchronously, so the test polls for the code. The eight
    // characters are shown split four and four, e.g. "ABCD1234" as "ABCD 1234".
    QTRY_VERIFY(!h.Seen().access_code.empty());
    QVERIFY(h.Seen().host && h.Seen().internet);
    const std::string code = h.Seen().access_code;
    QCOMPARE(code.size(), size_t{8});
    QCOMPARE(w.own_code_edit()->text().toStdString(),
             code.substr(0, 4) + " " + code.substr(4));

    // The partner waits for the owner: the decision buttons appear.
    h.state.approval_state = ApprovalState::kPending;
    // The window lays out again on a posted status; together with the pending approval state, that
    // brings up the allow and deny buttons.
    h.state.PostStatus("Партнёр через VPS подтвердил код");
    QTRY_VERIFY(h.Visible(Ctl::kAllow) && h.Visible(Ctl::kDeny));
    QStringList asked;
    // The fake question adds two entries per call, so the first call (files) sees size 2 and
    // returns false, and the second (clipboard) sees size 4 and returns true; pending() must also
    // hold.
    w.approval_questions().set_ask([&](const QString& title,
                                       const QString& text,
                                       const std::function<bool()>& pending) {
      asked << title << text;
      return pending() && asked.size() > 2;  // Files no, clipboard yes.
    });
    Click(w, "allow");
    const QStringList expected = {U(kFilesTitle), U(kFilesAsk),
                                  U(kClipboardTitle), U(kClipboardAsk)};
    QCOMPARE(asked, expected);
    QCOMPARE(h.state.approval_state.load(), ApprovalState::kGranted);
    // The test expects exchange_permissions to equal 2 for this refuse-then-accept pair of
    // answers.
    QCOMPARE(h.state.exchange_permissions.load(), 2);
    QVERIFY(!h.Visible(Ctl::kAllow));

    // Streaming: the view replaces the dashboard.
    h.state.host_session_active = true;
    h.state.PostStatus("ИДЁТ УДАЛЁННОЕ УПРАВЛЕНИЕ • Ctrl+Alt+F10 — стоп");
    QTRY_VERIFY(w.layout_now().view);
    QVERIFY(!w.layout_now().dashboard && h.Visible(Ctl::kFullscreen));
    // At 1200 pixels the buttons close up so that the hint is whole; wider,
    // they keep their room.
    QCOMPARE(w.layout_now().at(Ctl::kEnd), QRect(363, 8, 150, 36));
    w.resize(1400, 800);
    QCOMPARE(w.layout_now().at(Ctl::kEnd), QRect(394, 8, 225, 36));
    w.resize(1200, 800);

    // The safety hotkey ends it like F12.
    h.hotkey.Press();
    QTRY_VERIFY(h.state.stop_requested.load());
    QTRY_VERIFY(!w.session_running());
    QCOMPARE(h.state.status_text(), std::string(kSessionOver));
    QVERIFY(!h.hotkey.registered && w.own_code_edit()->text().isEmpty());
    QVERIFY(w.layout_now().dashboard && h.Enabled(Ctl::kShare));
    QCOMPARE(h.state.approval_state.load(), ApprovalState::kIdle);
  }

  void DenyAnswersOnlyAWaitingRequest() {
    WindowHarness h;
    // With nothing pending, Deny returns false and changes no state.
    QVERIFY(!h.window.approval_questions().Deny());
    Click(h.window, "share");
    h.state.approval_state = ApprovalState::kPending;
    h.state.PostStatus("Партнёр через VPS подтвердил код");
    QTRY_VERIFY(h.Visible(Ctl::kDeny));
    Click(h.window, "deny");
    QCOMPARE(h.state.approval_state.load(), ApprovalState::kDenied);
    h.window.EndSession();
    QTRY_VERIFY(!h.window.session_running());
  }

  // A question still open when the decision time runs out closes by itself
  // and decides nothing.
  void ApprovalQuestionCloseWhenTheDecisionTimeEnds() {
    WindowHarness h;
    Click(h.window, "share");
    h.state.approval_state = ApprovalState::kPending;
    h.state.PostStatus("Партнёр через VPS подтвердил код");
    QTRY_VERIFY(h.Visible(Ctl::kAllow));
    ApprovalQuestions& questions = h.window.approval_questions();
    // Approve opens the real box, which its 200 ms timer closes; it returns false and approval
    // stays pending.
    questions.StartWaiting(std::chrono::milliseconds(200));
    QVERIFY(!questions.Approve());  // The real box, closed by its timer.
    QCOMPARE(h.state.approval_state.load(), ApprovalState::kPending);
    h.window.EndSession();
    QTRY_VERIFY(!h.window.session_running());
  }

  void ViewerTargetAndCodeAreNormalised() {
    WindowHarness h;
    // Letters are upper-cased and '-' and ' ' are dropped: "g0a1-b2c3 d4e5" becomes "G0A1B2C3D4E5"
    // and "7qmx-4htw" becomes "7QMX4HTW".
    h.window.partner_id_box()->setEditText("g0a1-b2c3 d4e5");
    h.window.partner_code_edit()->setText("7qmx-4htw");
    Click(h.window, "connect");
    QTRY_VERIFY(!h.Seen().target.empty());
    QCOMPARE(h.Seen().target, std::string("G0A1B2C3D4E5"));
    QCOMPARE(h.Seen().access_code, std::string("7QMX4HTW"));
    QVERIFY(!h.Seen().host && h.Seen().remember && h.Seen().internet);
    // A Viewer request sets remember and registers no hotkey.
    QVERIFY(!h.hotkey.registered);
    QCOMPARE(h.state.status_text(), std::string(kViewerStarting));
    h.window.EndSession();
    QTRY_VERIFY(!h.window.session_running());
  }

  // Start errors appear in a warning box and leave nothing running.
  void StartErrorsShowAWarning_data() {
    // Each row gives the side to start, the partner ID text and the expected warning. An IP
    // address and an 11-character ID both produce the same ID message.
    QTest::addColumn<bool>("host");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("server IP") << false << "192.168.1.5"
                               << "Enter the 12-character Internet ID, not "
                                  "the server IP";
    QTest::newRow("short ID") << false << "ABCD EF12 345"
                              << "Enter the 12-character Internet ID, not "
                                 "the server IP";
    QTest::newRow("hotkey taken")
        << true << ""
        << "Safety hotkey unavailable; close the other host of the same "
           "edition";
  }
  void StartErrorsShowAWarning() {
    QFETCH(bool, host);
    QFETCH(QString, target);
    QFETCH(QString, message);
    WindowHarness h;
    // The hotkey is unavailable in every row; only the host row expects the hotkey message.
    h.hotkey.available = false;
    h.window.partner_id_box()->setEditText(target);
    h.window.partner_code_edit()->setText("7QMX4HTW");
    QString title, text;
    // Queued before BeginConnection because only the warning box's modal loop runs it.
    OnNextBox([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
    });
    h.window.BeginConnection(host);
    QCOMPARE(title, U(kStartErrorTitle));
    QCOMPARE(text, message);
    // A failed start leaves no session, no registered hotkey and Share enabled again.
    QVERIFY(!h.window.session_running() && !h.hotkey.registered);
    QVERIFY(h.Enabled(Ctl::kShare));
  }

  // Settings replace the address book; over a running preview they open
  // 54 pixels lower and the preview keeps running; F12 ends the preview.
  void SettingsAndPreview() {
    WindowHarness h;
    MainWindow& w = h.window;
    Click(w, "settings");
    QCOMPARE(w.control(Ctl::kSettings)->text(), U(kHideSettings));
    // Open settings take the place of the recent-connections tab.
    QVERIFY(h.Visible(Ctl::kQuality) && !h.Visible(Ctl::kRecentTab));
    Click(w, "settings");
    QVERIFY(!w.settings_open() && h.Visible(Ctl::kRecentTab));

    w.StartLocalPreview(false);
    QVERIFY(w.local_preview() && w.view_active());
    QVERIFY(!h.Enabled(Ctl::kVideoTest) && h.Enabled(Ctl::kEnd));
    QVERIFY(w.layout_now().view && !h.Visible(Ctl::kShare));
    w.ToggleSettings();
    QVERIFY(w.settings_over_view() && w.layout_now().dashboard);
    // Over a running view the dashboard opens 54 pixels lower, so the partner ID field's top goes
    // from 146 to 200.
    QCOMPARE(w.layout_now().at(Ctl::kPartnerId)->top(), 146 + 54);
    QVERIFY(w.local_preview());
    w.ToggleSettings();
    QVERIFY(!w.settings_over_view() && w.layout_now().view);

    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    KeyRouter router(w);
    // The router consumes F12 and ends the preview, which re-enables Video test and disables End.
    QVERIFY(router.eventFilter(&w, &f12));
    QVERIFY(!w.local_preview() && !w.view_active());
    QVERIFY(h.Enabled(Ctl::kVideoTest) && !h.Enabled(Ctl::kEnd));
  }

  void AccountPageOpensAndCloses() {
    WindowHarness h;
    MainWindow& w = h.window;
    QWidget page;
    w.SetAccountPage(&page);
    Click(w, "account");
    QVERIFY(w.account_open() && w.layout_now().account_page);
    QVERIFY(!w.layout_now().dashboard && h.Visible(Ctl::kBack));
    QVERIFY(page.isVisibleTo(&w));
    // The card is 400 wide at x 400 in a 1200-wide window, so it is centred: 400 + 200 = 600.
    QCOMPARE(w.layout_now().account_card, QRect(400, 120, 400, 448));
    w.SetAccountState(true, false, "Клуб");
    QVERIFY(w.layout_now().at(Ctl::kSignOut).has_value());
    // The column is 1180 wide and centred: its right edge is at 1190.
    QCOMPARE(*w.layout_now().at(Ctl::kSignOut), QRect(1190 - 338, 48, 89, 34));
    bool sign_out = false;
    connect(&w, &MainWindow::SignOutRequested, [&] { sign_out = true; });
    Click(w, "signOut");
    QVERIFY(sign_out);
    Click(w, "back");
    QVERIFY(!w.account_open() && w.layout_now().dashboard);
    // A request in flight keeps the page and the connection buttons shut.
    w.SetAccountState(false, true, {});
    Click(w, "account");
    // With a request in flight, clicking Account opens nothing and Share stays disabled.
    QVERIFY(!w.account_open() && !h.Enabled(Ctl::kShare));
  }

  // F9 opens the diagnostics and its release never reaches a window; keys
  // of a Viewer session showing the partner go to the partner.
  void KeyRouting() {
    WindowHarness h;
    MainWindow& w = h.window;
    int diagnostics = 0;
    std::vector<int> remote;
    MainWindowParts parts;
    // A fresh MainWindowParts replaces both callbacks; remote_key returning true marks the key as
    // handled.
    parts.open_diagnostics = [&] { ++diagnostics; };
    parts.remote_key = [&](QKeyEvent* key) {
      remote.push_back(key->key());
      return true;
    };
    w.set_parts(parts);
    KeyRouter router(w);
    QLineEdit other;
    QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
    QKeyEvent f9_up(QEvent::KeyRelease, Qt::Key_F9, Qt::NoModifier);
    // Both the F9 press and its release are consumed, even for a widget outside the window;
    // diagnostics open only once.
    QVERIFY(router.eventFilter(&other, &f9));
    QVERIFY(router.eventFilter(&other, &f9_up));
    QCOMPARE(diagnostics, 1);

    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    w.show();
    w.activateWindow();
    w.setFocus();
    // Tab is routed by where the focus is, so the test waits until the window itself holds it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&w));
    QVERIFY(!router.eventFilter(&w, &tab));  // No Viewer session.
    h.state.viewer_session_active = true;
    // An active Viewer session sends Tab to remote_key, and the filter consumes it.
    QVERIFY(router.eventFilter(&w, &tab));
    QCOMPARE(remote, std::vector<int>{Qt::Key_Tab});
    w.ToggleSettings();  // Settings over the view: the window's own keys.
    QVERIFY(!router.eventFilter(&w, &tab));
    h.state.viewer_session_active = false;
  }

  void TrayTooltipsAndMenu() {
    // Four combinations of the three flags map to the ready, waiting, Viewer and Host texts.
    QCOMPARE(TrayTooltip(false, false, false), U(kTrayReady));
    QCOMPARE(TrayTooltip(false, false, true), U(kTrayWaiting));
    QCOMPARE(TrayTooltip(false, true, true), U(kTrayViewer));
    QCOMPARE(TrayTooltip(true, true, true), U(kTrayHost));
    WindowHarness h;
    TrayIcon tray(h.window);
    const QList<QAction*> actions = tray.menu()->actions();
    QCOMPARE(actions.size(), 4);
    for (int i = 0; i < 4; ++i) QCOMPARE(actions[i]->text(), U(kTrayMenu[i]));
    QVERIFY(actions[2]->isSeparator());
    // The menu updates its actions' enabled states on aboutToShow, so the second action is enabled
    // only once a preview runs, and triggering it ends the preview.
    emit tray.menu()->aboutToShow();
    QVERIFY(!actions[1]->isEnabled());
    h.window.StartLocalPreview(false);
    emit tray.menu()->aboutToShow();
    QVERIFY(actions[1]->isEnabled());
    actions[1]->trigger();
    QVERIFY(!h.window.local_preview());
  }

  // Without a notification area closing ends the session and closes the
  // window for good, and starting hidden in the tray cannot be chosen.
  void CloseWithoutTrayEndsTheSession() {
    WindowHarness h;
    TrayIcon tray(h.window);
    // The test environment has no system tray; the start-in-tray box stays enabled until a tray
    // object is attached.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(h.window.start_in_tray_box()->isEnabled());
    h.window.set_tray(&tray);
    QVERIFY(!h.window.start_in_tray_box()->isEnabled());
    QVERIFY(h.window.start_in_tray_box()->toolTip().contains(U("трея")));
    h.window.show();
    h.window.StartConnection(true);
    QVERIFY(h.window.session_running());
    h.window.showMinimized();
    QCoreApplication::processEvents();
    // Minimising keeps the window visible. Close then hides it for good and requests a stop, since
    // no tray can hold it.
    QVERIFY(h.window.isVisible());  // Minimised, not hidden nor restored.
    h.window.close();
    QVERIFY(!h.window.isVisible());
    QVERIFY(h.state.stop_requested);
    QVERIFY(!tray.present());
    // The tray is declared after the harness and destroyed before it, so it is detached here and
    // the window keeps no pointer to it.
    h.window.set_tray(nullptr);
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::MainWindowTest, "main_window_test");
#include "main_window_test.moc"
