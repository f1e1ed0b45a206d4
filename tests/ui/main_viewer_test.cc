#include "ui/main_viewer.h"

#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <memory>
#include <vector>

#include "base/rights.h"
#include "platform/pointer_source.h"
#include "platform/virtual_keys.h"
#include "support/frames.h"
#include "ui/fake_hotkey.h"
#include "ui/key_router.h"
#include "ui/ui_style.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

FramePtr Numbered(Frame frame, uint64_t number,
                  std::vector<BoxRect> dirty = {}) {
  frame.frame_number = number;
  frame.dirty = std::move(dirty);
  return std::make_shared<const Frame>(std::move(frame));
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at,
               Qt::MouseButton button = Qt::NoButton) {
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button,
                    type == QEvent::MouseButtonPress ? button : Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// A press and a release, through the application's event filters (the
// window's key router) as a typed key goes.
void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(widget, &release);
}

// The arrow of synthetic sessions on a 1280 × 720 Host screen.
RemotePointer Arrow(bool visible, int32_t x = 32768, int32_t y = 32768) {
  auto source = MakeSyntheticPointerSource();
  RemotePointer pointer;
  pointer.valid = true;
  pointer.visible = visible;
  pointer.x = x;
  pointer.y = y;
  pointer.screen_width = 1280;
  pointer.screen_height = 720;
  pointer.icon = std::make_shared<const PointerIcon>(*source->CaptureShape());
  return pointer;
}

// Counts the clipboard pushes before a Ctrl+V.
struct CountingPush final : ClipboardPush {
  void PushLocalClipboard() override { ++pushes; }
  int pushes = 0;
};

// The main window with its viewer and key router, shown, 1280 × (54 + 720);
// what its Viewer input queues is read with Taken().
struct Viewer {
  explicit Viewer(LocalPreviewOptions preview = {}, Clock clock = {})
      : state(clock, [](std::string_view) {}),
        input(
            state, [] {}, &push),
        window(state, hotkey),
        viewer(new MainViewer(window, input, pointer, std::move(preview))),
        canvas(viewer->canvas()) {
    QApplication::instance()->installEventFilter(new KeyRouter(window));
    window.resize(1280, kTopBarHeight + 720);
    window.show();
    window.activateWindow();
    // Best effort: the offscreen platform may not report activation.
    (void)QTest::qWaitForWindowActive(&window);
  }

  // A Viewer session with `rights` shows the partner from now on.
  void StartSession(int rights = kAllRights) {
    input.Connect(rights);
    state.viewer_session_active = true;
    window.Refresh();
    canvas->setFocus();
  }
  void EndSession() {
    state.viewer_session_active = false;
    input.Disconnect();
    window.Refresh();
  }
  // The receive thread shows `frame`; the window paints it.
  void Publish(FramePtr frame) {
    window.frame_display().Publish(frame);
    QTRY_VERIFY(canvas->frame() == frame);
    canvas->grab();
  }
  std::vector<InputEvent> Taken() {
    std::lock_guard lock(state.session_lock);
    return input.TakeQueuedLocked();
  }

  SessionState state;
  testing::FakeHotkey hotkey;
  CountingPush push;
  ViewerInput input;
  RemotePointerStore pointer;
  MainWindow window;   // After what its viewer uses.
  MainViewer* viewer;  // A child of the window.
  ViewerCanvas* canvas;
};

bool Has(const std::vector<InputEvent>& events, InputAction action) {
  for (const InputEvent& event : events) {
    if (event.action == action) return true;
  }
  return false;
}

class MainViewerTest : public QObject {
  Q_OBJECT

 private slots:
  // The picture keeps its aspect, centred; the first paint of a frame is
  // counted once, with its paint and interface times.
  void ScalesCentresAndCountsPaints() {
    ViewerCanvas canvas;
    SessionStats stats;
    canvas.set_stats(&stats);
    canvas.resize(1000, 1000);
    const FramePtr frame =
        Numbered(testing::SolidFrame(1920, 1080, 0xFF204080), 1);
    canvas.ShowFrame(frame, true, 1);
    const QImage shot = canvas.grab().toImage();
    QCOMPARE(canvas.image_rect(), QRect(0, 219, 1000, 562));
    QCOMPARE(shot.pixel(500, 100), ui_colour::kViewBackground.rgb());
    QCOMPARE(shot.pixel(500, 500), 0xFF204080u);
    canvas.grab();  // The same frame again is not counted again.
    QCOMPARE(stats.unique_frames_painted.load(), 1u);
    QCOMPARE(stats.ui_wait.count.load(), 1u);
    QCOMPARE(stats.gdi_copy.count.load(), 2u);
  }

  // A frame that directly follows the one shown repaints only around its
  // changes; a gap in the numbers, a keyframe or 65 rectangles repaint the
  // whole picture. Either way the picture equals a full scaling.
  void RepaintsOnlyTheChangedArea() {
    ViewerCanvas canvas;
    canvas.resize(1333, 789);
    Frame base = testing::PhotoFrame(1920, 1080);
    canvas.ShowFrame(Numbered(base, 1), true, 7);
    canvas.grab();
    const QRect whole = canvas.image_rect();

    Frame next = base;
    FillRect(next, {100, 100, 40, 20}, testing::kWhite);
    canvas.ShowFrame(Numbered(next, 2, {{100, 100, 140, 120}}), true, 7);
    const QRect area = canvas.last_update_area();
    QVERIFY(whole.contains(area));
    QVERIFY(area.width() < 60 && area.height() < 40);
    const QImage partial = canvas.grab().toImage();

    ViewerCanvas fresh;
    fresh.resize(1333, 789);
    fresh.ShowFrame(Numbered(next, 1), true, 1);
    QCOMPARE(partial, fresh.grab().toImage());

    canvas.ShowFrame(Numbered(next, 4, {{0, 0, 8, 8}}), true, 7);
    QCOMPARE(canvas.last_update_area(), whole);
    canvas.ShowFrame(Numbered(next, 5), true, 7);
    QCOMPARE(canvas.last_update_area(), whole);
    canvas.ShowFrame(Numbered(next, 6, std::vector<BoxRect>(65, {0, 0, 8, 8})),
                     true, 7);
    QCOMPARE(canvas.last_update_area(), whole);
  }

  // Moves go at most once per 16 ms and only over the picture; a press on
  // the picture released outside it still sends the release, clamped.
  void ThrottlesMovesAndAlwaysReleases() {
    std::vector<InputEvent> queued;
    ViewerCanvas canvas;
    canvas.set_input_sink(
        [&](const InputEvent& event, bool) { queued.push_back(event); });
    canvas.resize(1280, 720);
    canvas.show();
    canvas.SetInputEnabled(true);
    canvas.ShowFrame(Numbered(testing::SolidFrame(1280, 720), 1), true, 1);
    canvas.grab();
    QCOMPARE(canvas.image_rect(), QRect(0, 0, 1280, 720));
    queued.clear();
    SendMouse(&canvas, QEvent::MouseMove, {1279, 0});
    SendMouse(&canvas, QEvent::MouseMove, {10, 10});  // Within 16 ms.
    QCOMPARE(queued.size(), 1u);
    QCOMPARE(queued[0], (InputEvent{InputAction::kMouseMove, 65535, 0, 0}));
    QTest::qWait(20);
    SendMouse(&canvas, QEvent::MouseMove, {0, 719});
    QCOMPARE(queued.size(), 2u);
    QCOMPARE(queued[1], (InputEvent{InputAction::kMouseMove, 0, 65535, 0}));

    canvas.resize(1280, 900);  // Background below the picture.
    canvas.grab();
    queued.clear();
    SendMouse(&canvas, QEvent::MouseButtonPress, {640, 880}, Qt::LeftButton);
    QVERIFY(queued.empty());  // Outside the picture.
    SendMouse(&canvas, QEvent::MouseButtonPress, {640, 450}, Qt::LeftButton);
    SendMouse(&canvas, QEvent::MouseButtonRelease, {640, 899}, Qt::LeftButton);
    QCOMPARE(queued.size(), 2u);
    QCOMPARE(queued[0].action, InputAction::kLeftDown);
    QCOMPARE(queued[1], (InputEvent{InputAction::kLeftUp, 32793, 65535, 0}));
  }

  // With control the Host's pointer becomes the local cursor over the
  // picture (scaled, hotspot included; none while hidden); without it, it
  // is drawn into the picture.
  void ShowsTheRemotePointer() {
    ViewerCanvas drawn;
    drawn.resize(640, 360);
    drawn.ShowFrame(Numbered(testing::SolidFrame(1280, 720, 0xFF808080), 1),
                    true, 1);
    drawn.SetPointer(Arrow(true, 0, 0));
    const QImage shot = drawn.grab().toImage();
    QVERIFY(drawn.pointer_drawn());
    QVERIFY(shot.pixel(0, 0) != qRgb(128, 128, 128));   // The arrow's tip.
    QCOMPARE(shot.pixel(20, 20), qRgb(128, 128, 128));  // Beyond it.

    ViewerCanvas canvas;
    canvas.resize(1280, 720);
    canvas.SetInputEnabled(true);
    canvas.ShowFrame(Numbered(testing::SolidFrame(2560, 1440), 1), true, 1);
    canvas.grab();
    RemotePointer arrow = Arrow(true);
    const_cast<PointerIcon&>(*arrow.icon).hotspot_x = 8;
    const_cast<PointerIcon&>(*arrow.icon).hotspot_y = 4;
    canvas.SetPointer(arrow);
    SendMouse(&canvas, QEvent::MouseMove, {100, 100});
    QCOMPARE(canvas.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(canvas.cursor().pixmap().size(), QSize(32, 32));
    QCOMPARE(canvas.cursor().hotSpot(), QPoint(8, 4));
    canvas.SetPointer(Arrow(false));
    QCOMPARE(canvas.cursor().shape(), Qt::BlankCursor);
  }

  // The window's notices drive the canvas: frames published faster than
  // the window handles them arrive as one notice showing the newest, the
  // pointer likewise; the end of the session leaves no frame on screen.
  void SessionFramesAndPointerReachTheCanvas() {
    Viewer v;
    QVERIFY(!v.window.layout_now().view);
    v.StartSession(kRightView);
    QVERIFY(v.window.layout_now().view && v.canvas->isVisible());
    QCOMPARE(v.canvas->geometry(), QRect(0, kTopBarHeight, 1280, 720));
    QVERIFY(!v.canvas->input_enabled());  // View only.

    const FramePtr first = Numbered(testing::SolidFrame(1280, 720), 1);
    const FramePtr second = Numbered(testing::SolidFrame(1280, 720), 2);
    int frame_notices = 0;
    connect(&v.window, &MainWindow::Notice, [&](SessionNotice notice) {
      frame_notices += notice.event == SessionEvent::kFrameReady;
    });
    v.window.frame_display().Publish(first);
    v.window.frame_display().Publish(second);
    v.pointer.Set(Arrow(true, 0, 0));
    v.window.notifier().PointerChanged();
    v.window.notifier().PointerChanged();
    QTRY_VERIFY(v.canvas->frame() == second);
    QCOMPARE(frame_notices, 1);
    v.canvas->grab();
    QCOMPARE(v.canvas->image_rect(), QRect(0, 0, 1280, 720));
    QVERIFY(v.canvas->pointer_drawn());

    v.EndSession();
    QVERIFY(!v.canvas->frame());
    QCOMPARE(v.canvas->text(), v.window.ViewLine());
  }

  // A new Host screen size arrives as a keyframe of that size: the picture
  // is fitted anew and drawn as a fresh canvas draws that frame.
  void NewHostScreenSizeRefitsThePicture() {
    Viewer v;
    v.StartSession(kRightView);
    v.Publish(Numbered(testing::PhotoFrame(1280, 720), 1));
    QCOMPARE(v.canvas->image_rect(), QRect(0, 0, 1280, 720));
    const FramePtr resized = Numbered(testing::PhotoFrame(1024, 768), 2);
    v.Publish(resized);
    QCOMPARE(v.canvas->image_rect(), QRect(160, 0, 960, 720));
    ViewerCanvas fresh;
    fresh.resize(v.canvas->size());
    fresh.ShowFrame(resized, true, 1);
    QCOMPARE(v.canvas->grab().toImage(), fresh.grab().toImage());
  }

  // While the picture has the focus every key but the window's own goes to
  // the Host, Tab and Enter included, and a Ctrl+V first pushes the
  // clipboard; a key's release goes out as its press did; settings over the
  // view pause input with a release-all; a view-only session sends nothing.
  void RoutesKeysToTheHost() {
    Viewer v;
    int diagnostics = 0;
    MainWindowParts parts = v.window.parts();
    parts.open_diagnostics = [&] { ++diagnostics; };
    v.window.set_parts(parts);
    v.StartSession();
    QVERIFY(v.canvas->input_enabled());
    QTRY_VERIFY(v.canvas->hasFocus());
    v.Taken();
    SendKey(v.canvas, Qt::Key_Tab);
    SendKey(v.canvas, Qt::Key_Return);
    SendKey(v.canvas, Qt::Key_Left);
    SendKey(v.canvas, Qt::Key_V);
    QCOMPARE(v.push.pushes, 0);
    SendKey(v.canvas, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(v.push.pushes, 1);
    SendKey(v.canvas, Qt::Key_F9);
    const std::vector<uint16_t> keys = {kVkTab,  kVkTab,  kVkReturn, kVkReturn,
                                        kVkLeft, kVkLeft, 'V',       'V',
                                        'V',     'V'};
    const std::vector<InputEvent> sent = v.Taken();
    QCOMPARE(sent.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      QCOMPARE(sent[i].key, keys[i]);
      QCOMPARE(sent[i].action,
               i % 2 ? InputAction::kKeyUp : InputAction::kKeyDown);
    }
    QVERIFY(v.canvas->hasFocus());  // Tab did not move it.
    QCOMPARE(diagnostics, 1);

    v.window.ToggleSettings();
    QVERIFY(!v.canvas->input_enabled());
    SendKey(&v.window, Qt::Key_A);
    std::vector<InputEvent> paused = v.Taken();
    QVERIFY(Has(paused, InputAction::kReleaseAll));
    QVERIFY(!Has(paused, InputAction::kKeyDown));
    v.window.ToggleSettings();
    v.canvas->setFocus();
    QTRY_VERIFY(v.canvas->hasFocus());
    SendKey(v.canvas, Qt::Key_A);
    const std::vector<InputEvent> resumed = v.Taken();
    QVERIFY(resumed.size() >= 3);
    QCOMPARE(resumed.front().action, InputAction::kReleaseAll);
    QCOMPARE(resumed[resumed.size() - 2],
             (InputEvent{InputAction::kKeyDown, 0, 0, 'A'}));

    // A release the keymap reports as another key (here none) still lets
    // go of the key its press sent.
    v.Taken();
    const quint32 scan = 44;  // The key right of 'L' on a US keyboard.
    QKeyEvent press(QEvent::KeyPress, 0x041E, Qt::NoModifier, scan, 0, 0,
                    QStringLiteral("\u043E"));
    QApplication::sendEvent(v.canvas, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, scan, 0, 0);
    QApplication::sendEvent(v.canvas, &release);
    QCOMPARE(v.Taken(),
             (std::vector<InputEvent>{{InputAction::kKeyDown, 0, 0, 'J'},
                                      {InputAction::kKeyUp, 0, 0, 'J'}}));

    v.StartSession(kRightView);
    v.Taken();
    SendKey(v.canvas, Qt::Key_A);
    SendMouse(v.canvas, QEvent::MouseMove, {5, 5});
    QVERIFY(v.Taken().empty());
  }

  // Fullscreen covers the screen, the picture moves under the top band and
  // revealing the bar does not rescale it; Esc and F11 leave and restore
  // the window; F11 without a view does nothing.
  void FullscreenRevealsTheBarWithoutRescaling() {
    Viewer v;
    SendKey(&v.window, Qt::Key_F11);
    QVERIFY(!v.window.fullscreen());

    v.window.move(40, 30);
    const QRect before = v.window.geometry();
    v.StartSession();
    v.Publish(Numbered(testing::SolidFrame(1920, 1080), 1));
    SendKey(v.canvas, Qt::Key_F11);
    QVERIFY(v.window.fullscreen());
    QVERIFY(QTest::qWaitFor(
        [&] { return v.window.geometry() == v.window.screen()->geometry(); }));
    QCOMPARE(v.canvas->geometry(), v.window.rect());
    QVERIFY(!v.window.layout_now().top_bar);
    QCOMPARE(v.window.control(Ctl::kFullscreen)->text(),
             QString("Выйти • F11"));
    v.canvas->grab();
    const QRect picture = v.canvas->image_rect();

    v.Taken();
    SendMouse(v.canvas, QEvent::MouseMove, {300, 3});
    QVERIFY(v.window.top_bar_revealed() && v.window.layout_now().top_bar);
    QVERIFY(v.window.control(Ctl::kEnd)->isVisible());
    SendMouse(v.canvas, QEvent::MouseMove, {300, 40});
    QVERIFY(v.window.top_bar_revealed());
    QVERIFY(v.Taken().empty());  // Moves in the band stay local.
    v.canvas->grab();
    QCOMPARE(v.canvas->image_rect(), picture);
    QCOMPARE(v.canvas->geometry(), v.window.rect());
    SendMouse(v.canvas, QEvent::MouseMove, {300, 60});
    QVERIFY(!v.window.top_bar_revealed() && !v.window.layout_now().top_bar);

    SendKey(v.canvas, Qt::Key_Escape);
    QVERIFY(!v.window.fullscreen());
    QVERIFY(QTest::qWaitFor([&] { return v.window.geometry() == before; }));
    QVERIFY(v.window.layout_now().top_bar);
    v.Taken();
    SendKey(v.canvas, Qt::Key_Escape);  // Now it goes to the Host.
    QVERIFY(!v.window.fullscreen());
    QCOMPARE(v.Taken().back(),
             (InputEvent{InputAction::kKeyUp, 0, 0, kVkEscape}));

    SendKey(v.canvas, Qt::Key_F11);
    QVERIFY(v.window.fullscreen());
    v.window.EndSession();  // Ending a view leaves fullscreen.
    QVERIFY(!v.window.fullscreen());
  }

  // The top bar's status: a Host shows its stop key, a Viewer the frames
  // per second since the view started.
  void ShowsTheStatus() {
    ManualClock clock;
    LocalPreviewOptions once;
    once.period = std::chrono::hours(1);  // One frame per start.
    Viewer v(once, clock.clock());
    v.state.host_session_active = true;
    v.window.Refresh();
    QCOMPARE(v.window.TopBarText(),
             QString("Показ экрана • Ctrl+Alt+F10 — стоп"));
    QVERIFY(!v.canvas->frame());
    QCOMPARE(v.canvas->text(), v.window.ViewLine());
    v.state.host_session_active = false;

    v.window.StartLocalPreview(false);
    QTRY_VERIFY(v.canvas->frame());
    QCOMPARE(v.window.TopBarText(), QString("Просмотр • 0 FPS"));
    clock.Advance(std::chrono::milliseconds(500));
    QCOMPARE(v.window.TopBarText(), QString("Просмотр • 2 FPS"));
    v.window.ToggleSettings();
    QCOMPARE(v.window.control(Ctl::kSettings)->text(),
             QString("Скрыть настройки"));
    QVERIFY(v.window.layout_now().top_bar && v.window.local_preview());
    v.window.EndSession();
  }

  // "Тест видео" shows at least three frames within three seconds while
  // the window keeps handling events; "Завершить • F12" ends it and leaves
  // no frame on screen.
  void PreviewShowsFramesUntilEnded() {
    Viewer v;
    std::vector<FramePtr> shown;
    connect(&v.window, &MainWindow::Notice, [&](SessionNotice notice) {
      if (notice.event == SessionEvent::kFrameReady && v.canvas->frame() &&
          (shown.empty() || shown.back() != v.canvas->frame())) {
        shown.push_back(v.canvas->frame());
      }
    });
    v.window.control(Ctl::kVideoTest)->click();
    QVERIFY(v.window.local_preview() && v.window.layout_now().view);
    QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 3; }, 3000));
    QCOMPARE(shown.back()->width, 1280);
    v.canvas->grab();
    QVERIFY(!v.canvas->image_rect().isEmpty());
    v.window.control(Ctl::kEnd)->click();
    QVERIFY(!v.viewer->preview_running() && !v.window.view_active());
    QTest::qWait(100);  // Frames made meanwhile are dropped.
    QVERIFY(!v.canvas->frame());
    QVERIFY(v.Taken().empty());  // A preview sends nothing anywhere.
  }

  void PreviewFailureShowsTheErrorText() {
    LocalPreviewOptions failing;
    failing.produce = [](PreviewMode) -> FramePtr {
      throw std::runtime_error("Desktop capture failed");
    };
    Viewer v(failing);
    v.window.StartLocalPreview(false);
    QTRY_COMPARE(v.window.view_text(), QString(kPreviewFailedText));
    QVERIFY(!v.viewer->preview_running());
    QVERIFY(!v.canvas->frame());
    QCOMPARE(v.canvas->text(), QString(kPreviewFailedText));
    v.window.EndSession();
    QVERIFY(v.window.view_text().isEmpty());
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::MainViewerTest, "main_viewer_test");
#include "main_viewer_test.moc"
