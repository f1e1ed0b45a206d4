/*
 * Checks that both preview pictures are written at their fixed sizes and that a save into a
 * directory that does not exist throws. When SX_UI_PICTURES names a folder, copies of the pictures
 * are left there.
 */
#include "ui/window_previews.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

class WindowPreviewsTest : public QObject {
  Q_OBJECT

 private slots:
  void SavesBothPictures() {
    QTemporaryDir folder;
    const QString performance = folder.filePath("performance.png");
    const QString exchange = folder.filePath("exchange.png");
    SavePerformancePreview(performance.toStdString());
    SaveExchangePreview(exchange.toStdString());
    QCOMPARE(QImage(performance).size(), QSize(850, 780));
    QCOMPARE(QImage(exchange).size(), QSize(1000, 620));
    // An unset or empty variable skips the copies, so the test passes without the folder; copy
    // results are not checked.
    const QString pictures = qEnvironmentVariable("SX_UI_PICTURES");
    if (!pictures.isEmpty()) {
      QFile::copy(performance, pictures + "/performance-preview.png");
      QFile::copy(exchange, pictures + "/exchange-preview.png");
    }
    // The temporary folder has no "missing" subdirectory, so this save has to fail with
    // std::runtime_error.
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        SaveExchangePreview(folder.filePath("missing/x.png").toStdString()));
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::WindowPreviewsTest, "window_previews_test");
#include "window_previews_test.moc"
