/*
 * Checks the plain-text diagnostics report and the window that shows it. BuildDiagnosticsReport is
 * compared byte for byte with expected text built from SessionStats, a RateSampler and a fixed
 * DiagnosticsMoment. RateSampler's interval rules are traced with hand-picked microsecond
 * timestamps. DiagnosticsWindow is driven through FakeDialogs to show, refresh, save and close.
 * Every expected report ends with kNotes, so a change to the notes text affects each comparison.
 */
#include "ui/diagnostics_window.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "fake_dialogs.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using testing::FakeDialogs;

// Builds a fixed clock reading so the report's UTC line is predictable; running selects the state
// line, "сеанс идёт" when true and "нет активного сеанса; последние измерения" when false.
DiagnosticsMoment Moment(bool running) {
  DiagnosticsMoment moment;
  moment.year = 2026;
  moment.month = 1;
  moment.day = 2;
  moment.hour = 3;
  moment.minute = 4;
  moment.second = 5;
  moment.session_running = running;
  return moment;
}

// Notes that end every report; the leading "\r\n" makes the blank line after the stage table, and
// the last line is what the save test expects the file to end with.
const char kNotes[] =
    "\r\n"
    "Подтверждение кадра включает сеть и декодирование, это НЕ чистый ping.\r\n"
    "GDI-время не измеряет физическое появление изображения на мониторе.\r\n"
    "Показатели не синхронизируются между ПК. Сохраните отчёт на ОБОИХ ПК.\r\n"
    "Сначала 30–60 секунд прокручивайте страницу и перемещайте окна.\r\n"
    "Для отдельной проверки оставьте экран неподвижным на 10 секунд.\r\n";

class DiagnosticsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void ReportBeforeAnySession() {
    SessionStats stats;
    RateSampler rates;
    // A single sample has no earlier one to compare with, so both rates print as 0.00.
    rates.Sample(stats, 1'000'000);
    const std::string expected =
        std::string(
            "Solvanexus 0.15.8 · Диагностика этого ПК\r\n"
            "UTC: 2026-1-2 3:4:5\r\n"
            "Сеанс ещё не запускался\r\n"
            "Состояние: нет активного сеанса; последние измерения\r\n"
            "Размер кадра: 0 × 0\r\n"
            "Обновления за последний интервал: 0.00 кадр/с\r\n"
            "Трафик изображения: 0.00 Мбит/с; всего 0.00 МиБ\r\n"
            "Покой экрана даёт 0 кадр/с — это нормально. Трафик без TLS, "
            "файлов и чата.\r\n"
            "\r\n"
            "Этап                         последнее / среднее / максимум, "
            "мс\r\n"
            "Декодирование: нет данных\r\n"
            "Ожидание UI: нет данных\r\n"
            "GDI-копирование изображения: нет данных\r\n"
            "Декодировано: 0; уникальных кадров нарисовано: 0\r\n") +
        kNotes;
    QCOMPARE(BuildDiagnosticsReport(stats, rates, Moment(false)), expected);
  }

  // A relayed Host on the GDI fallback: relay line first, every Host stage,
  // the queue counters, and the rates over the sampled interval.
  void HostReportWithRatesAndRelayLine() {
    SessionStats stats;
    ResetSessionStats(stats, SessionRole::kHost, 5'000'000);
    stats.frame_width = 1920;
    stats.frame_height = 1080;
    stats.capture_mode = static_cast<int>(CaptureMode::kGdi);
    // The expected text shows that the report turns reason 4 into the line "Причина GDI: получение
    // кадра".
    stats.gdi_reason = 4;
    // Timings are in microseconds: samples of 10, 20 and 30 thousand print as last 30.00, mean
    // 20.00 and max 30.00 ms, and 1'234 prints as 1.23.
    for (std::uint64_t sample : {10'000, 20'000, 30'000}) {
      RecordTiming(stats.capture, sample);
    }
    RecordTiming(stats.relay_round_trip, 1'234);
    RateSampler rates;
    // This sample sets the baseline at 10 s, so the counters set below are the change the second
    // sample sees 2 s later.
    rates.Sample(stats, 10'000'000);
    stats.frames_sent = 30;
    stats.image_bytes_total = 3 * 1048576;
    stats.frames_awaiting_ack = 2;
    stats.bytes_awaiting_ack = 4096;
    stats.unsent_frames_rebuilt = 1;
    // Over 2 s, 30 frames give 15.00 frames/s, and 3 MiB (25,165,824 bits) gives 12.58 Mbit/s with
    // a megabit of 10^6 bits; the 4096 bytes awaiting acknowledgement print as 4 KiB.
    rates.Sample(stats, 12'000'000);
    const std::string expected =
        std::string(
            "Solvanexus 0.15.8 · Диагностика этого ПК\r\n"
            "UTC: 2026-1-2 3:4:5\r\n"
            "Роль: передаёт экран\r\n"
            "Состояние: сеанс идёт\r\n"
            "Размер кадра: 1920 × 1080\r\n"
            "Захват: GDI — запасной захват\r\n"
            "Причина GDI: получение кадра\r\n"
            "Обновления за последний интервал: 15.00 кадр/с\r\n"
            "Трафик изображения: 12.58 Мбит/с; всего 3.00 МиБ\r\n"
            "Покой экрана даёт 0 кадр/с — это нормально. Трафик без TLS, "
            "файлов и чата.\r\n"
            "\r\n"
            "Этап                         последнее / среднее / максимум, "
            "мс\r\n"
            "Этот ПК ↔ VPS (TCP): 1.23 / 1.23 / 1.23\r\n"
            "Захват: 30.00 / 20.00 / 30.00\r\n"
            "Поиск изменений: нет данных\r\n"
            "Сжатие: нет данных\r\n"
            "Запись в TLS / сокет: нет данных\r\n"
            "Ожидание очереди: нет данных\r\n"
            "Кадр → подтверждение: нет данных\r\n"
            "В очереди без подтверждения: 2 кадров, 4 КиБ\r\n"
            "Пересобрано ещё не отправленных кадров: 1\r\n"
            "Отправлено кадров: 30\r\n") +
        kNotes;
    QCOMPARE(BuildDiagnosticsReport(stats, rates, Moment(true)), expected);
  }

  // Samples closer than half a second keep the rates; a new session stamp
  // or a restart starts again from 0.
  void RatesRestartWithTheSession() {
    SessionStats stats;
    ResetSessionStats(stats, SessionRole::kViewer, 1);
    RateSampler rates;
    rates.Sample(stats, 0);
    stats.unique_frames_painted = 10;
    rates.Sample(stats, 1'000'000);
    QCOMPARE(rates.updates_per_second(), 10.0);
    stats.unique_frames_painted = 20;
    // This sample is only 0.499999 s after the last one, so the rate from the previous interval
    // stays.
    rates.Sample(stats, 1'499'999);
    QCOMPARE(rates.updates_per_second(), 10.0);
    // At exactly 0.5 s, the 10 extra painted frames over 0.5 s give 20 frames/s.
    rates.Sample(stats, 1'500'000);
    QCOMPARE(rates.updates_per_second(), 20.0);

    stats.unique_frames_painted = 25;
    // After Restart, the next sample only sets a new baseline, so the rate reads 0 even though the
    // counter moved.
    rates.Restart();
    rates.Sample(stats, 2'000'000);
    QCOMPARE(rates.updates_per_second(), 0.0);
    // A new session stamp likewise makes the 3 s sample a baseline; the 4 s sample sees 1,000,000
    // more bytes, which is 8,000,000 bits in 1 s, or 8.0 Mbit/s.
    ResetSessionStats(stats, SessionRole::kViewer, 2);
    stats.image_bytes_total = 1'000'000;
    rates.Sample(stats, 3'000'000);
    QCOMPARE(rates.megabits_per_second(), 0.0);
    stats.image_bytes_total = 2'000'000;
    rates.Sample(stats, 4'000'000);
    QCOMPARE(rates.megabits_per_second(), 8.0);
  }

  // The window shows the report, refreshes it while shown and stops when
  // closed; saving writes the byte-order mark and "\r\n" line ends.
  void WindowShowsAndSavesTheReport() {
    QTemporaryDir folder;
    SessionState state;
    ResetSessionStats(state, SessionRole::kViewer);
    state.viewer_session_active = true;
    FakeDialogs dialogs;
    QWidget owner;
    DiagnosticsWindow window(state, &owner, dialogs);
    QCOMPARE(window.objectName(), QString("SolvanexusPerformance"));
    window.ShowDiagnostics(true);
    QVERIFY(window.refreshing());
    auto* text = window.findChild<QPlainTextEdit*>();
    QVERIFY(text->isReadOnly());
    QVERIFY(text->toPlainText().contains("Состояние: сеанс идёт"));
    // The text area keeps a 14-pixel margin at the top and sides and leaves 62 pixels below it.
    QCOMPARE(text->geometry(),
             QRect(14, 14, window.width() - 28, window.height() - 76));
    testing::SavePicture(&window, "diagnostics");

    const QString path = folder.filePath("Solvanexus-diagnostics.txt");
    // FakeDialogs hands out the queued paths in turn; the question it records joins the suggested
    // name, the filter and the extension with '|'.
    dialogs.save_paths = {path};
    window.findChild<QPushButton*>()->click();
    QCOMPARE(dialogs.save_questions.at(0),
             QString("Solvanexus-diagnostics.txt|Текстовый отчёт (*.txt)|txt"));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QVERIFY(
        bytes.startsWith("\xEF\xBB\xBF"
                         "Solvanexus 0.15.8"));
    QVERIFY(bytes.endsWith("10 секунд.\r\n"));
    // Equal counts mean every line feed in the file is preceded by a carriage return.
    QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
    QCOMPARE(dialogs.told.back().text,
             QString("Отчёт сохранён. Сохраните также отчёт на втором ПК."));

    // A path inside a folder that does not exist makes the write fail, so an error message is
    // shown.
    dialogs.save_paths = {folder.filePath("missing/report.txt")};
    window.SaveReport();
    QCOMPARE(dialogs.told.back().icon, WindowDialogs::Icon::kError);
    QCOMPARE(dialogs.told.back().text, QString("Не удалось сохранить отчёт."));
    // No queued path is left, so told still holds just two messages, the success and the error.
    window.SaveReport();  // Cancelled: nothing more is said.
    QCOMPARE(dialogs.told.size(), size_t{2});

    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(!window.refreshing());
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::DiagnosticsWindowTest, "diagnostics_window_test");
#include "diagnostics_window_test.moc"
