#include "ui/viewer_panel.h"

#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <memory>
#include <vector>

#include "platform/pointer_source.h"
#include "platform/virtual_keys.h"
#include "support/frames.h"
#include "ui/preview_view.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

struct Queued {
  InputEvent event;
  bool ctrl = false;
};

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

class ViewerPanelTest : public QObject {
  Q_OBJECT

 private:
  // A shown Viewer panel of 1280 × (54 + 720) whose input lands in queued_.
  std::unique_ptr<ViewerPanel> MakePanel(ViewMode mode = ViewMode::kViewer,
                                         bool control = true) {
    auto panel = std::make_unique<ViewerPanel>();
    panel->resize(1280, kTopBarHeight + 720);
    panel->canvas()->set_input_sink([this](const InputEvent& event, bool ctrl) {
      queued_.push_back({event, ctrl});
    });
    panel->show();
    panel->activateWindow();
    // Best effort: the offscreen platform may not report activation.
    (void)QTest::qWaitForWindowActive(panel.get());
    panel->StartView(mode, control);
    queued_.clear();
    return panel;
  }

  std::vector<Queued> queued_;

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
    testing::FillRect(next, {100, 100, 40, 20}, testing::kWhite);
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

  // Fullscreen covers the screen, the picture moves under the top band and
  // revealing the bar does not rescale it; Esc and F11 leave and restore
  // the window; F11 without a view does nothing.
  void FullscreenRevealsTheBarWithoutRescaling() {
    auto idle = MakePanel(ViewMode::kNone);
    SendKey(idle->canvas(), Qt::Key_F11);
    QVERIFY(!idle->fullscreen());
    idle.reset();

    auto panel = MakePanel();
    panel->move(40, 30);
    const QRect before = panel->geometry();
    panel->canvas()->ShowFrame(Numbered(testing::SolidFrame(1920, 1080), 1),
                               true, 1);
    SendKey(panel->canvas(), Qt::Key_F11);
    QVERIFY(panel->fullscreen());
    QVERIFY(QTest::qWaitFor(
        [&] { return panel->geometry() == panel->screen()->geometry(); }));
    QCOMPARE(panel->canvas()->geometry(), panel->rect());
    QVERIFY(!panel->top_bar_shown());
    QCOMPARE(panel->fullscreen_button()->text(), QString("Выйти • F11"));
    panel->canvas()->grab();
    const QRect picture = panel->canvas()->image_rect();

    queued_.clear();
    SendMouse(panel->canvas(), QEvent::MouseMove, {300, 3});
    QVERIFY(panel->top_bar_shown());
    QVERIFY(queued_.empty());  // Moves in the band stay local.
    SendMouse(panel->canvas(), QEvent::MouseMove, {300, 40});
    QVERIFY(panel->top_bar_shown());
    panel->canvas()->grab();
    QCOMPARE(panel->canvas()->image_rect(), picture);
    SendMouse(panel->canvas(), QEvent::MouseMove, {300, 60});
    QVERIFY(!panel->top_bar_shown());

    SendKey(panel->canvas(), Qt::Key_Escape);
    QVERIFY(!panel->fullscreen());
    QVERIFY(QTest::qWaitFor([&] { return panel->geometry() == before; }));
    QVERIFY(panel->top_bar_shown());
    SendKey(panel->canvas(), Qt::Key_Escape);  // Now it goes to the Host.
    QVERIFY(!panel->fullscreen());
    QCOMPARE(queued_.back().event,
             (InputEvent{InputAction::kKeyUp, 0, 0, kVkEscape}));
  }

  // Moves go at most once per 16 ms and only over the picture; a press on
  // the picture released outside it still sends the release, clamped.
  void ThrottlesMovesAndAlwaysReleases() {
    auto panel = MakePanel();
    ViewerCanvas* canvas = panel->canvas();
    canvas->ShowFrame(Numbered(testing::SolidFrame(1280, 720), 1), true, 1);
    canvas->grab();
    QCOMPARE(canvas->image_rect(), QRect(0, 0, 1280, 720));
    SendMouse(canvas, QEvent::MouseMove, {1279, 0});
    SendMouse(canvas, QEvent::MouseMove, {10, 10});  // Within 16 ms.
    QCOMPARE(queued_.size(), 1u);
    QCOMPARE(queued_[0].event,
             (InputEvent{InputAction::kMouseMove, 65535, 0, 0}));
    QTest::qWait(20);
    SendMouse(canvas, QEvent::MouseMove, {0, 719});
    QCOMPARE(queued_.size(), 2u);
    QCOMPARE(queued_[1].event,
             (InputEvent{InputAction::kMouseMove, 0, 65535, 0}));

    canvas->resize(1280, 900);  // Background below the picture.
    canvas->grab();
    queued_.clear();
    SendMouse(canvas, QEvent::MouseButtonPress, {640, 880}, Qt::LeftButton);
    QVERIFY(queued_.empty());  // Outside the picture.
    SendMouse(canvas, QEvent::MouseButtonPress, {640, 450}, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseButtonRelease, {640, 899}, Qt::LeftButton);
    QCOMPARE(queued_.size(), 2u);
    QCOMPARE(queued_[0].event.action, InputAction::kLeftDown);
    QCOMPARE(queued_[1].event,
             (InputEvent{InputAction::kLeftUp, 32793, 65535, 0}));
    QVERIFY(canvas->hasFocus());
  }

  // While the picture has the focus every key goes to the Host, Tab and
  // Enter included; F9, F11 and F12 stay local; settings over the view
  // pause input, with a release-all on opening and closing.
  void RoutesKeysToTheHost() {
    auto panel = MakePanel();
    ViewerCanvas* canvas = panel->canvas();
    canvas->setFocus();
    int diagnostics = 0;
    int ends = 0;
    connect(panel.get(), &ViewerPanel::DiagnosticsRequested,
            [&] { ++diagnostics; });
    connect(panel.get(), &ViewerPanel::EndRequested, [&] { ++ends; });
    SendKey(canvas, Qt::Key_Tab);
    SendKey(canvas, Qt::Key_Return);
    SendKey(canvas, Qt::Key_Left);
    SendKey(canvas, Qt::Key_V, Qt::ControlModifier);
    SendKey(canvas, Qt::Key_F9);
    SendKey(canvas, Qt::Key_F12);
    const std::vector<uint16_t> keys = {kVkTab,  kVkTab,  kVkReturn, kVkReturn,
                                        kVkLeft, kVkLeft, 'V',       'V'};
    QCOMPARE(queued_.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      QCOMPARE(queued_[i].event.key, keys[i]);
      QCOMPARE(queued_[i].event.action,
               i % 2 ? InputAction::kKeyUp : InputAction::kKeyDown);
    }
    QVERIFY(queued_[6].ctrl);
    QVERIFY(canvas->hasFocus());  // Tab did not move it.
    QCOMPARE(diagnostics, 1);
    QCOMPARE(ends, 1);

    queued_.clear();
    panel->SetSettingsOpen(true);
    SendKey(canvas, Qt::Key_A);
    panel->SetSettingsOpen(false);
    SendKey(canvas, Qt::Key_A);
    QCOMPARE(queued_.size(), 4u);
    QCOMPARE(queued_[0].event.action, InputAction::kReleaseAll);
    QCOMPARE(queued_[1].event.action, InputAction::kReleaseAll);
    QCOMPARE(queued_[2].event, (InputEvent{InputAction::kKeyDown, 0, 0, 'A'}));

    auto viewer_only = MakePanel(ViewMode::kViewer, /*control=*/false);
    SendKey(viewer_only->canvas(), Qt::Key_A);
    SendMouse(viewer_only->canvas(), QEvent::MouseMove, {5, 5});
    QVERIFY(queued_.empty());
  }

  // With control the Host's pointer becomes the local cursor over the
  // picture (scaled, hotspot included; none while hidden); without it, it
  // is drawn into the picture.
  void ShowsTheRemotePointer() {
    auto panel = MakePanel(ViewMode::kViewer, /*control=*/false);
    ViewerCanvas* canvas = panel->canvas();
    canvas->resize(640, 360);
    canvas->ShowFrame(Numbered(testing::SolidFrame(1280, 720, 0xFF808080), 1),
                      true, 1);
    canvas->SetPointer(Arrow(true, 0, 0));
    QImage shot = canvas->grab().toImage();
    QVERIFY(canvas->pointer_drawn());
    QVERIFY(shot.pixel(0, 0) != qRgb(128, 128, 128));   // The arrow's tip.
    QCOMPARE(shot.pixel(20, 20), qRgb(128, 128, 128));  // Beyond it.

    auto control = MakePanel();
    canvas = control->canvas();
    canvas->ShowFrame(Numbered(testing::SolidFrame(2560, 1440), 1), true, 1);
    canvas->grab();
    RemotePointer arrow = Arrow(true);
    const_cast<PointerIcon&>(*arrow.icon).hotspot_x = 8;
    const_cast<PointerIcon&>(*arrow.icon).hotspot_y = 4;
    canvas->SetPointer(arrow);
    SendMouse(canvas, QEvent::MouseMove, {100, 100});
    QCOMPARE(canvas->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(canvas->cursor().pixmap().size(), QSize(32, 32));
    QCOMPARE(canvas->cursor().hotSpot(), QPoint(8, 4));
    canvas->SetPointer(Arrow(false));
    QCOMPARE(canvas->cursor().shape(), Qt::BlankCursor);
  }

  // "Тест видео" shows at least three frames within three seconds while
  // the window keeps handling events; ending it leaves no frame on screen.
  void PreviewShowsFramesUntilEnded() {
    auto panel = MakePanel(ViewMode::kNone);
    PreviewView preview(*panel);
    connect(panel.get(), &ViewerPanel::EndRequested, &preview,
            &PreviewView::Stop);
    preview.Start(PreviewMode::kVideoTest);
    QCOMPARE(panel->mode(), ViewMode::kPreview);
    QVERIFY(QTest::qWaitFor([&] { return panel->frame_count() >= 3; }, 3000));
    QCOMPARE(panel->canvas()->frame()->width, 1280);
    panel->canvas()->grab();
    QVERIFY(!panel->canvas()->image_rect().isEmpty());
    queued_.clear();
    SendKey(panel->canvas(), Qt::Key_F12);
    QVERIFY(!preview.running());
    QCOMPARE(panel->mode(), ViewMode::kNone);
    QTest::qWait(100);  // Frames made meanwhile are dropped.
    QVERIFY(!panel->canvas()->frame());
    panel->canvas()->grab();
    QVERIFY(panel->canvas()->image_rect().isEmpty());
    QVERIFY(queued_.empty());  // A preview sends nothing anywhere.
  }

  void PreviewFailureShowsTheErrorText() {
    auto panel = MakePanel(ViewMode::kNone);
    LocalPreviewOptions options;
    options.produce = [](PreviewMode) -> FramePtr {
      throw std::runtime_error("Desktop capture failed");
    };
    PreviewView preview(*panel, options);
    preview.Start(PreviewMode::kMyScreen);
    QVERIFY(QTest::qWaitFor([&] { return !preview.running(); }, 3000));
    QTest::qWait(50);
    QVERIFY(!panel->canvas()->frame());
    QCOMPARE(panel->canvas()->text(), QString(kPreviewFailedText));
  }

  void ShowsStatusAndButtons() {
    auto host = MakePanel(ViewMode::kHost);
    QCOMPARE(host->status_text(),
             QString("Показ экрана • Ctrl+Alt+F10 — стоп"));
    auto viewer = MakePanel();
    viewer->CountFrame();
    QCOMPARE(viewer->status_text(), QString("Просмотр • 0 FPS"));
    viewer->SetSettingsOpen(true);
    QCOMPARE(viewer->settings_button()->text(), QString("Скрыть настройки"));
    viewer->EndView();
    QVERIFY(!viewer->top_bar_shown());
    QVERIFY(!viewer->canvas()->frame());
  }
};

}  // namespace
}  // namespace solvanexus

QTEST_MAIN(solvanexus::ViewerPanelTest)
#include "viewer_panel_test.moc"
