// The helper a whole-session script (session_x11_test.sh) needs besides
// xdotool, run on the display in DISPLAY:
//   session_probe_tool ca FOLDER
//     Writes a test certificate authority (root.pem) and a certificate for
//     127.0.0.1 (service.crt, service.key) into FOLDER, for a club service
//     on loopback.
//   session_probe_tool marker TEXT_FILE
//     A stay-on-top window of 400 x 300 in the screen's lower right corner,
//     filled with the marker colour #FF00AA, with a text field in its
//     middle; every change of the field's text is written to TEXT_FILE
//     (UTF-8, replaced whole). Runs until terminated.
//   session_probe_tool shot PNG
//     Saves the whole screen as a PNG.
//   session_probe_tool box PNG RRGGBB
//     Prints "X Y WIDTH HEIGHT COUNT": the bounding box of the picture's
//     pixels within 48 of the colour in every channel (a JPEG-coded copy of
//     it still matches), and their number; "0 0 0 0 0" when none do.
//   session_probe_tool clip-get
//     Prints the clipboard's text.
//   session_probe_tool clip-set TEXT
//     Owns the clipboard with TEXT until another program takes it over (or
//     60 s pass); prints "ready" once it owns it.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service/test_ca.h"

namespace solvanexus {
namespace {

constexpr QRgb kMarkerColour = 0xFF00AA;
constexpr QSize kMarkerSize{400, 300};
constexpr int kTolerance = 48;

class MarkerWindow : public QWidget {
 public:
  explicit MarkerWindow(const QString& text_file)
      : field_(new QLineEdit(this)), text_file_(text_file) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint |
                   Qt::WindowStaysOnTopHint);
    const QRect screen = QApplication::primaryScreen()->geometry();
    setGeometry(QRect(screen.bottomRight() - QPoint(kMarkerSize.width() - 1,
                                                    kMarkerSize.height() - 1),
                      kMarkerSize));
    field_->setGeometry(40, height() / 2 - 30, width() - 80, 60);
    QFont font = field_->font();
    font.setPixelSize(24);
    field_->setFont(font);
    QObject::connect(field_, &QLineEdit::textChanged, [this](const QString& t) {
      QSaveFile file(text_file_);
      if (file.open(QIODevice::WriteOnly)) {
        file.write(t.toUtf8());
        file.commit();
      }
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), QColor(kMarkerColour));
  }

 private:
  QLineEdit* field_;
  QString text_file_;
};

int RunMarker(const QString& text_file) {
  MarkerWindow window(text_file);
  window.show();
  std::signal(SIGTERM, [](int) { QApplication::quit(); });
  return QApplication::exec();
}

int Box(const QString& png, const QString& colour) {
  const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
  const QColor want(QStringLiteral("#") + colour);
  if (image.isNull() || !want.isValid()) return 2;
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  long count = 0;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (std::abs(qRed(row[x]) - want.red()) > kTolerance ||
          std::abs(qGreen(row[x]) - want.green()) > kTolerance ||
          std::abs(qBlue(row[x]) - want.blue()) > kTolerance) {
        continue;
      }
      ++count;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (count == 0) {
    std::printf("0 0 0 0 0\n");
  } else {
    std::printf("%d %d %d %d %ld\n", left, top, right - left + 1,
                bottom - top + 1, count);
  }
  return 0;
}

int ClipSet(const QString& text) {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->setText(text);
  std::printf("ready\n");
  std::fflush(stdout);
  // Another owner's text ends the job.
  QObject::connect(clipboard, &QClipboard::dataChanged, [clipboard, text] {
    if (!clipboard->ownsClipboard()) QApplication::quit();
  });
  QTimer::singleShot(60'000, [] { QApplication::quit(); });
  std::signal(SIGTERM, [](int) { QApplication::quit(); });
  return QApplication::exec();
}

int Run(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "ca" && argc == 3) {
    testing::TestCa ca(argv[2], "root");
    ca.Issue("service", {"127.0.0.1"});
    return 0;
  }
  // Needs no display.
  if (mode == "box" && argc == 4) return Box(argv[2], argv[3]);
  QApplication application(argc, argv);
  if (mode == "marker" && argc == 3) return RunMarker(argv[2]);
  if (mode == "shot" && argc == 3) {
    return QApplication::primaryScreen()->grabWindow(0).save(argv[2], "PNG")
               ? 0
               : 1;
  }
  if (mode == "clip-get" && argc == 2) {
    std::printf("%s", QApplication::clipboard()->text().toUtf8().constData());
    return 0;
  }
  if (mode == "clip-set" && argc == 3)
    return ClipSet(QString::fromUtf8(argv[2]));
  std::fprintf(stderr, "usage: see the header of session_probe_tool.cc\n");
  return 2;
}

}  // namespace
}  // namespace solvanexus

int main(int argc, char** argv) { return solvanexus::Run(argc, argv); }
