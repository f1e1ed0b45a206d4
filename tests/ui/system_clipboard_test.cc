/*
 * Tests SystemClipboard, which counts clipboard changes and reads and writes text, both alone and
 * as the clipboard hook of an ExchangeEngine. The first slot changes the system clipboard from
 * outside and from inside and checks the counter and the text reads. The second enables clipboard
 * exchange on the host side and checks which pushes produce an outgoing chunk.
 */
#include "ui/system_clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <string>

#include "exchange/exchange.h"
#include "exchange/exchange_message.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

// Views the text's bytes without copying them; the span is valid only while the viewed string
// lives.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class SystemClipboardTest : public QObject {
  Q_OBJECT

 private slots:
  // Changes by anyone move the count; a text set here counts exactly once.
  void CountsChangesAndReadsText() {
    SystemClipboard clipboard;
    QClipboard* system = QGuiApplication::clipboard();
    const uint64_t start = clipboard.ChangeCount();
    system->setText("снаружи");
    // The outside change reaches the wrapper through the event loop, so events are processed
    // before the count is read.
    QCoreApplication::processEvents();
    QCOMPARE(clipboard.ChangeCount(), start + 1);
    QCOMPARE(clipboard.Text(100), std::optional<std::u16string>(u"снаружи"));
    // A limit of 3, below the text's 7 characters, still yields a value rather than nullopt, and
    // that value is 4 units long.
    QCOMPARE(clipboard.Text(3)->size(), size_t{4});  // Says "too long".

    QVERIFY(clipboard.SetText(u"изнутри"));
    // SetText raises the count at once; the change signal handled in processEvents below is not
    // counted again, so the count stays at start + 2.
    QCOMPARE(clipboard.ChangeCount(), start + 2);
    QCoreApplication::processEvents();
    QCOMPARE(clipboard.ChangeCount(), start + 2);
    QCOMPARE(system->text(), QString("изнутри"));

    auto* picture = new QMimeData;
    picture->setImageData(QImage(4, 4, QImage::Format_RGB32));
    system->setMimeData(picture);
    QCoreApplication::processEvents();
    QCOMPARE(clipboard.ChangeCount(), start + 3);
    // Picture data still moves the count, but Text has nothing to return.
    QVERIFY(!clipboard.Text(100).has_value());
  }

  // With the exchange engine: copied text goes out as a clipboard chunk;
  // received text lands on the clipboard and is not sent back.
  void MirrorsTextThroughTheExchange() {
    SystemClipboard clipboard;
    ExchangeHooks hooks;
    hooks.clipboard = &clipboard;
    ExchangeEngine engine(hooks);
    QGuiApplication::clipboard()->setText("скопировано раньше");
    engine.EnableExchange(kExchangeClipboard, ExchangeSide::kHost);
    engine.PushClipboardText();
    // Text already on the clipboard when exchange is enabled produces no message on the first
    // push.
    QVERIFY(!engine.NextExchangeMessage().has_value());

    const std::string copied = "Текст для партнёра";
    QGuiApplication::clipboard()->setText(QString::fromStdString(copied));
    engine.PushClipboardText();
    const auto message = engine.NextExchangeMessage();
    QVERIFY(message.has_value());
    // The whole text goes out as one chunk: total size, offset 0, then the UTF-8 bytes.
    QVERIFY(*message == WriteClipboardChunk(copied.size(), 0, Bytes(copied)));

    const std::string received = "Ответ партнёра";
    engine.HandleExchange(
        WriteClipboardChunk(received.size(), 0, Bytes(received)));
    engine.PushClipboardText();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromStdString(received));
    // The received text is now on the clipboard; once its change signal is handled, a push still
    // sends nothing, so received text is never echoed back.
    QCoreApplication::processEvents();
    engine.PushClipboardText();
    QVERIFY(!engine.NextExchangeMessage().has_value());
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::SystemClipboardTest, "system_clipboard_test");
#include "system_clipboard_test.moc"
