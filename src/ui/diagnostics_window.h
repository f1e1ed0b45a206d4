#ifndef SOLVANEXUS_UI_DIAGNOSTICS_WINDOW_H_
#define SOLVANEXUS_UI_DIAGNOSTICS_WINDOW_H_

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <string>

#include "session/session_state.h"
#include "ui/diagnostics_report.h"
#include "ui/window_dialogs.h"

namespace solvanexus {

// The diagnostics window ("SolvanexusPerformance"): this computer's report,
// rebuilt every second while shown, and "Сохранить отчёт…", which writes it
// as UTF-8 with a byte-order mark and "\r\n" line ends. Owned by the main
// window; closing it stops the timer and hides it for the next F9. Window
// thread only; reads the session statistics without a lock.
class DiagnosticsWindow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRefreshMs = 1000;

  DiagnosticsWindow(SessionState& state, QWidget* owner,
                    WindowDialogs& dialogs = StandardDialogs());

  // Lays out, restarts the rates, builds the report and starts the timer;
  // with `show` also shows the window and brings it to the front.
  void ShowDiagnostics(bool show);

  // Builds the report, keeps it and puts it into the text field.
  void BuildReport();
  const std::string& report() const { return report_; }
  // The one-second refresh runs (from showing until closing).
  bool refreshing() const { return timer_.isActive(); }

  // The save button: asks where, rebuilds the report, writes it and tells
  // the outcome.
  void SaveReport();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void LayOut();

  SessionState& state_;
  WindowDialogs& dialogs_;
  QPlainTextEdit* text_;
  QPushButton* save_;
  QTimer timer_;
  RateSampler rates_;
  std::string report_;
};

// Writes `report` to `path` as the saved report: the UTF-8 byte-order mark,
// then the text as it is. False when the file cannot be opened, written or
// flushed.
bool WriteDiagnosticsReport(const QString& path, const std::string& report);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_DIAGNOSTICS_WINDOW_H_
