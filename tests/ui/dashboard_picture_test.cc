// Renders the main window's pages at each window size, keeps the pictures
// as PNG files in the build folder (SX_UI_PICTURES) and checks pixels that
// pin the layout: the sidebar, the cards, the accent and dark buttons, the
// status strip and the band of the title's text.
#include <QDir>
#include <QImage>
#include <QTest>

#include "ui/fake_hotkey.h"
#include "ui/main_window.h"
#include "ui/ui_style.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

QImage Render(MainWindow& window, const QString& name) {
  const QImage image =
      window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QDir().mkpath(QStringLiteral(SX_UI_PICTURES));
  image.save(QStringLiteral(SX_UI_PICTURES "/") + name + ".png");
  return image;
}

bool Near(QColor actual, QColor expected, int tolerance = 3) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Pixels darker than the secondary text colour: glyphs of dark text.
int DarkPixels(const QImage& image, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 90) ++count;
    }
  }
  return count;
}

// Pixels that differ from `background`: glyphs of any colour.
int InkPixels(const QImage& image, const QRect& area, QColor background) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!Near(QColor(image.pixel(x, y)), background, 8)) ++count;
    }
  }
  return count;
}

#define PROBE(image, x, y, colour)                          \
  QVERIFY2(Near(QColor((image).pixel((x), (y))), (colour)), \
           qPrintable(QStringLiteral("pixel %1,%2 is %3")   \
                          .arg(x)                           \
                          .arg(y)                           \
                          .arg(QColor((image).pixel((x), (y))).name())))

class DashboardPictureTest : public QObject {
  Q_OBJECT

 private slots:
  void DashboardAtEachSize_data() {
    QTest::addColumn<QSize>("size");
    for (QSize size : {QSize(1000, 720), QSize(1100, 760), QSize(1200, 800),
                       QSize(1920, 1080)}) {
      QTest::newRow(qPrintable(
          QStringLiteral("%1x%2").arg(size.width()).arg(size.height())))
          << size;
    }
  }
  void DashboardAtEachSize() {
    QFETCH(QSize, size);
    SessionState state;
    testing::FakeHotkey hotkey;
    hotkey.available = false;
    MainWindow window(state, hotkey);
    window.resize(size);
    window.SetPublicId("G0123456789B");
    const QImage image = Render(
        window,
        QStringLiteral("dashboard-%1x%2").arg(size.width()).arg(size.height()));
    const int w = size.width();
    const int h = size.height();
    const int left = w > 1180 ? (w - 1180) / 2 : 0;
    const int right = left + std::min(w, 1180);

    PROBE(image, left + 150, 470, ui_colour::kCardFill);      // Sidebar.
    PROBE(image, left + 294, 700, ui_colour::kSeparator);     // Its edge.
    PROBE(image, left + 310, 90, ui_colour::kBackground);     // Main area.
    PROBE(image, left + 40, 30, ui_colour::kText);            // Logo.
    PROBE(image, left + 30, 300, ui_colour::kText);           // Share.
    PROBE(image, left + 600, 104, ui_colour::kCardBorder);    // Card top.
    PROBE(image, right - 33, 200, ui_colour::kCardBorder);    // Card right.
    PROBE(image, left + 330, 200, ui_colour::kCardFill);      // Card inside.
    PROBE(image, left + 350, 230, ui_colour::kAccent);        // Connect.
    PROBE(image, left + 330, 360, ui_colour::kCardFill);      // Empty list.
    PROBE(image, left + 400, h - 60, ui_colour::kSeparator);  // Strip edge.
    PROBE(image, left + 400, h - 20, ui_colour::kCardFill);   // Strip.
    PROBE(image, right - 240, h - 100, ui_colour::kDisabledFill);  // End.
    if (left > 0) PROBE(image, left - 10, 400, ui_colour::kBackground);

    // The title's glyphs stay in their band; the band below is empty.
    QVERIFY(DarkPixels(image, QRect(left + 68, 20, 220, 46)) > 200);
    QCOMPARE(DarkPixels(image, QRect(left + 24, 68, 248, 28)), 0);
    // The heading "Подключение" sits at 22 to 64.
    QVERIFY(DarkPixels(image, QRect(left + 322, 22, 200, 42)) > 100);
    QCOMPARE(DarkPixels(image, QRect(left + 322, 66, 200, 36)), 0);
  }

  // The other pages at the initial size (the column starts at x 10).
  void OtherPages() {
    SessionState state;
    testing::FakeHotkey hotkey;
    hotkey.available = false;
    MainWindow window(state, hotkey);
    state.PostStatus(
        "Ожидание через VPS. Передайте партнёру ID и одноразовый код. Срок — "
        "10 минут.");
    QTRY_VERIFY(window.windowTitle().contains(QStringLiteral("0.15.8")));

    window.ToggleSettings();
    QImage image = Render(window, QStringLiteral("settings-1200x800"));
    PROBE(image, 360, 330, ui_colour::kCardFill);  // Settings card.
    PROBE(image, 1190 - 25, 400, ui_colour::kCardBorder);
    // The status text is drawn in the strip.
    QVERIFY(InkPixels(image, QRect(332, 800 - 59, 400, 59),
                      ui_colour::kCardFill) > 100);
    window.ToggleSettings();

    window.SetAccountPageOpen(true);
    image = Render(window, QStringLiteral("account-1200x800"));
    PROBE(image, 600, 50, ui_colour::kCardFill);            // Header band.
    PROBE(image, 400, 300, ui_colour::kAccountCardBorder);  // Card edge.
    PROBE(image, 600, 600, ui_colour::kBackground);
    window.SetAccountPageOpen(false);

    window.StartLocalPreview(false);
    image = Render(window, QStringLiteral("preview-1200x800"));
    PROBE(image, 600, 20, ui_colour::kCardFill);        // Top bar.
    PROBE(image, 20, 400, ui_colour::kViewBackground);  // View area.
    QVERIFY(InkPixels(image, QRect(40, 54 + 20, 1100, 45),
                      ui_colour::kViewBackground) > 100);
    window.ToggleSettings();
    image = Render(window, QStringLiteral("preview-settings-1200x800"));
    PROBE(image, 160, 54 + 470, ui_colour::kCardFill);  // Sidebar below.
    window.EndSession();
  }

  // Low windows (a 1366 x 768 or 1280 x 720 screen less a panel and a title
  // bar): every control stays inside the window, the sidebar's buttons and
  // the address list keep clear of each other and of the session line
  // above the status strip.
  void LowWindowsKeepEverythingInside() {
    for (int height : {kLeastClientHeight, 651, 672, 700, 720, 800}) {
      for (bool signed_in : {false, true}) {
        LayoutInput in;
        in.client = QSize(1200, height);
        in.signed_in = signed_in;
        in.list_empty = false;
        in.approval_waiting = true;
        in.session_running = true;
        const DashboardLayout l = LayOutDashboard(in);
        const QString where = QStringLiteral("height %1").arg(height);
        for (const auto& rect : l.controls) {
          if (rect)
            QVERIFY2(QRect(0, 0, 1200, height).contains(*rect),
                     qPrintable(where));
        }
        const int strip = height - kStatusStripHeight;
        QVERIFY2(l.at(Ctl::kEnd)->bottom() < strip, qPrintable(where));
        QVERIFY2(l.at(Ctl::kAddressList)->bottom() < l.at(Ctl::kEnd)->top(),
                 qPrintable(where));
        QVERIFY2(l.at(Ctl::kAddressList)->bottom() < l.at(Ctl::kAllow)->top(),
                 qPrintable(where));
        const Ctl last = signed_in ? Ctl::kSignOut : Ctl::kAccount;
        QVERIFY2(l.at(last)->bottom() < height, qPrintable(where));
        QVERIFY2(l.at(Ctl::kSettings)->top() > l.at(Ctl::kMode)->bottom(),
                 qPrintable(where));
      }
    }
  }

  // The Host's hint after the top bar's buttons is whole at the widths a
  // 1280- or 1366-pixel screen gives the window, and the buttons' texts
  // fit them.
  void TopBarHintIsWhole() {
    SessionState state;
    testing::FakeHotkey hotkey;
    MainWindow window(state, hotkey);
    state.host_session_active = true;
    const QFontMetrics metrics(TextFont());
    const int hint = metrics.horizontalAdvance(window.TopBarText());
    for (int width : {1200, 1280, 1366, 1920}) {
      window.resize(width, 700);
      window.Refresh();
      const DashboardLayout& l = window.layout_now();
      QVERIFY(l.top_bar);
      QVERIFY2(l.top_bar_text.width() >= hint,
               qPrintable(QStringLiteral("width %1").arg(width)));
      for (Ctl ctl : {Ctl::kFullscreen, Ctl::kSettings, Ctl::kEnd, Ctl::kChat,
                      Ctl::kExchange, Ctl::kDiagnostics}) {
        const QString text = window.control(ctl)->text();
        QVERIFY2(l.at(ctl)->width() >= metrics.horizontalAdvance(text) + 12,
                 qPrintable(text));
      }
      Render(window, QStringLiteral("host-top-bar-%1").arg(width));
    }
    state.host_session_active = false;
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::DashboardPictureTest, "dashboard_picture_test");
#include "dashboard_picture_test.moc"
