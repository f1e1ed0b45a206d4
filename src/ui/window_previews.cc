/*
 * Renders two windows over fixed sample data and saves each as a PNG: the diagnostics window over
 * a Host session's statistics, and the exchange window over SampleExchange, whose actions do
 * nothing. Each function makes its own DesktopApplication first, so it can run alone, then shows
 * the window and writes it through SaveWidgetPicture, which throws when writing fails.
 */
#include "ui/window_previews.h"

#include <cstdint>
#include <string>

#include "session/session_state.h"
#include "ui/desktop_application.h"
#include "ui/diagnostics_window.h"
#include "ui/exchange_window.h"
#include "ui/window_checks.h"

namespace solvanexus {
namespace {

// Showing first lets the window lay out and paint before SaveWidgetPicture pumps events and grabs
// it.
void SavePicture(QWidget& window, const std::string& path) {
  window.show();
  SaveWidgetPicture(window, path);
}

// Sample exchange state: both computers' folders and an upload under way.
class SampleExchange final : public ExchangeControls {
 public:
  // View always returns this one state; the upload's 1'572'864 of 4'194'304 bytes is the 1536 of
  // 4096 KB the status shows.
  SampleExchange() {
    view_.enabled = true;
    view_.permissions = kExchangeFiles | kExchangeClipboard;
    view_.clipboard_sync = true;
    view_.status = "Отправка: 1536 / 4096 КБ";
    view_.remote_folder = "C:\\Users\\club\\Downloads";
    view_.remote_entries = {{"Документы", true, 0},
                            {"Фото", true, 0},
                            {"drivers.zip", false, 48'234'496},
                            {"Report.TXT", false, 5'120},
                            {"смета.xlsx", false, 38'912}};
    view_.outgoing = {1, "presentation.pdf", 4'194'304, 1'572'864};
    view_.exchange_folder = "/home/club/Загрузки";
  }
  ExchangeView View() const override { return view_; }
  void RequestRemoteListing(std::string_view) override {}
  void Upload(std::string_view, std::string_view, bool) override {}
  void Download(std::string_view, std::string_view, bool) override {}
  void Cancel() override {}
  void SetClipboardSync(bool) override {}
  void SetStatus(std::string_view) override {}
  void PushClipboardText() override {}
  void AnswerReplace(uint64_t, bool) override {}
  void SetExchangeFolder(std::string_view) override {}

 private:
  ExchangeView view_;
};

}  // namespace

void SavePerformancePreview(const std::string& path) {
  // Made before any widget, it outlives the window, since locals are destroyed in reverse order.
  DesktopApplication app;
  SessionState state;
  // Reset first, then the fields below overwrite the ones the picture should show.
  ResetSessionStats(state, SessionRole::kHost);
  state.host_session_active = true;
  SessionStats& stats = state.stats;
  stats.frame_width = 1920;
  stats.frame_height = 1080;
  stats.capture_mode = static_cast<int>(CaptureMode::kDxgi);
  const struct {
    TimingStat* stat;
    std::uint64_t samples[3];
  } stages[] = {{&stats.relay_round_trip, {18'400, 21'300, 19'900}},
                {&stats.capture, {2'100, 3'400, 2'800}},
                {&stats.change_search, {900, 1'300, 1'100}},
                {&stats.compression, {6'200, 9'800, 7'400}},
                {&stats.socket_write, {400, 700, 500}},
                {&stats.queue_wait, {0, 1'200, 300}},
                {&stats.frame_to_ack, {38'000, 52'000, 44'000}}};
  // Three samples per stage go through RecordTiming, so each stat holds several recorded values.
  for (const auto& stage : stages) {
    for (std::uint64_t sample : stage.samples) {
      RecordTiming(*stage.stat, sample);
    }
  }
  stats.frames_sent = 1'842;
  stats.image_bytes_total = 96'468'992;
  stats.frames_awaiting_ack = 1;
  stats.bytes_awaiting_ack = 61'440;
  stats.unsent_frames_rebuilt = 3;
  DiagnosticsWindow window(state, nullptr);
  window.ShowDiagnostics(false);
  SavePicture(window, path);
}

void SaveExchangePreview(const std::string& path) {
  DesktopApplication app;
  SampleExchange exchange;
  ExchangeWindowHooks hooks;
  // The same folder as the sample's exchange_folder, so both sides of the window agree.
  hooks.default_local_folder = [] {
    return std::string("/home/club/Загрузки");
  };
  hooks.list_folder = [](std::string_view) {
    return std::vector<FolderEntry>{{"Проекты", true, 0},
                                    {"presentation.pdf", false, 4'194'304},
                                    {"report.txt", false, 2'050},
                                    {"снимок экрана.png", false, 812'544}};
  };
  // Built after the hooks are filled in, since it is handed them here.
  ExchangeUi ui(exchange, hooks);
  ui.ShowExchangeWindow(false);
  SavePicture(*ui.window(), path);
}

}  // namespace solvanexus
