/*
 * Shows the diagnostics report in a window of its own. A one-second QTimer calls BuildReport,
 * which samples the rates from the shared SessionState and collects the UTC time, the running
 * state and the configured relay and service. It then puts the built text into a read-only field.
 * ShowDiagnostics restarts the rate sampler each time the window opens. The save button rebuilds
 * the report before writing it, so the file matches the moment of saving.
 */
#include "ui/diagnostics_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <chrono>

#include "net/relay_client.h"
#include "service/account_api.h"

namespace solvanexus {

DiagnosticsWindow::DiagnosticsWindow(SessionState& state, QWidget* owner,
                                     WindowDialogs& dialogs)
    : QWidget(owner, Qt::Window),
      state_(state),
      dialogs_(dialogs),
      text_(new QPlainTextEdit(this)),
      save_(new QPushButton("Сохранить отчёт…", this)) {
  setObjectName("SolvanexusPerformance");
  setWindowTitle("Solvanexus · Диагностика");
  setMinimumSize(700, 600);
  resize(850, 780);
  text_->setReadOnly(true);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(save_, &QPushButton::clicked, this, &DiagnosticsWindow::SaveReport);
  timer_.setInterval(kRefreshMs);
  connect(&timer_, &QTimer::timeout, this, &DiagnosticsWindow::BuildReport);
  LayOut();
}

void DiagnosticsWindow::ShowDiagnostics(bool show) {
  LayOut();
  // With the sampler restarted, the first sample rebases on the current counters and shows 0
  // rates, so rates from before the window was last closed do not carry over.
  rates_.Restart();
  BuildReport();
  timer_.start();
  if (show) {
    this->show();
    raise();
    activateWindow();
  }
}

void DiagnosticsWindow::BuildReport() {
  // Only the microsecond count of the session clock is used, and the sampler only ever takes
  // differences between two such counts.
  const auto now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          state_.Now().time_since_epoch())
                          .count();
  rates_.Sample(state_.stats, static_cast<std::uint64_t>(now_us));
  const QDateTime utc = QDateTime::currentDateTimeUtc();
  DiagnosticsMoment moment;
  moment.year = utc.date().year();
  moment.month = utc.date().month();
  moment.day = utc.date().day();
  moment.hour = utc.time().hour();
  moment.minute = utc.time().minute();
  moment.second = utc.time().second();
  // Running means no stop is requested and either role's session is active, so a stopping session
  // already reports as "last measurements".
  moment.session_running =
      !state_.stop_requested &&
      (state_.host_session_active || state_.viewer_session_active);
  moment.relay = lan::DescribeConfiguredRelay();
  moment.service = DescribeConfiguredService();
  report_ = BuildDiagnosticsReport(state_.stats, rates_, moment);
  text_->setPlainText(QString::fromStdString(report_));
}

void DiagnosticsWindow::SaveReport() {
  const QString path = dialogs_.AskSavePath(this, "Solvanexus-diagnostics.txt",
                                            "Текстовый отчёт (*.txt)", "txt");
  // An empty path means the dialog was cancelled; nothing is written and nothing is reported.
  if (path.isEmpty()) return;
  // Rebuilt so that the saved text is current rather than the text from the last timer tick.
  BuildReport();
  if (WriteDiagnosticsReport(path, report_)) {
    dialogs_.Tell(this, WindowDialogs::Icon::kInformation, "Диагностика",
                  "Отчёт сохранён. Сохраните также отчёт на втором ПК.");
  } else {
    dialogs_.Tell(this, WindowDialogs::Icon::kError, "Диагностика",
                  "Не удалось сохранить отчёт.");
  }
}

void DiagnosticsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void DiagnosticsWindow::closeEvent(QCloseEvent* event) {
  timer_.stop();
  event->accept();  // Hides; the window is kept for the next F9.
}

// Fixed 14-pixel margins: the text fills everything but the bottom 76 pixels, and the 34-pixel
// button starts 50 pixels above the bottom edge.
void DiagnosticsWindow::LayOut() {
  const int w = width(), h = height();
  text_->setGeometry(14, 14, w - 28, h - 76);
  save_->setGeometry(14, h - 50, 230, 34);
}

bool WriteDiagnosticsReport(const QString& path, const std::string& report) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Each step runs only if the one before it succeeded, so a short write of the mark or the text,
  // or a failed flush, makes the result false.
  const bool written =
      file.write("\xEF\xBB\xBF", 3) == 3 &&
      file.write(report.data(), static_cast<qint64>(report.size())) ==
          static_cast<qint64>(report.size()) &&
      file.flush();
  file.close();
  // The error is checked after close, so a failure during closing also counts as not written.
  return written && file.error() == QFileDevice::NoError;
}

}  // namespace solvanexus
