/*
 * Turns the live session counters into the plain-text diagnostics report. On each refresh,
 * RateSampler::Sample receives the same SessionStats and turns the growth of the frame and
 * image-byte counters into per-second rates. BuildDiagnosticsReport then prints those rates beside
 * the frame size, the capture mode and the per-stage timing rows. Timings are stored in
 * microseconds and printed in milliseconds with two decimals. Every line goes through Line, so
 * each ends in CR LF. The sampler is sampled before the report is built, so the printed rates
 * belong to the latest interval.
 */
#include "ui/diagnostics_report.h"

#include <cstdio>
#include <string_view>

namespace solvanexus {
namespace {

// Always two decimals, e.g. 12.3456 becomes "12.35".
std::string Fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f", value);
  return text;
}

// Every line of the report, empty ones included, ends in CR LF, and the saved file keeps these
// line ends.
void Line(std::string& report, std::string_view text) {
  report.append(text);
  report.append("\r\n");
}

// One timing row: last, mean and maximum in milliseconds. The stored values are microseconds, so a
// last of 2500 prints "2.50", and a sum of 9000 over a count of 4 gives a mean of "2.25".
void StageLine(std::string& report, std::string_view name,
               const TimingStat& stat) {
  // The count is loaded and tested for zero before it divides the sum, so the mean never divides
  // by zero. The other fields are separate atomic loads, so they can come from slightly different
  // moments while the session updates them.
  const std::uint64_t count = stat.count.load();
  std::string line(name);
  line += ": ";
  if (count == 0) {
    line += "нет данных";
  } else {
    line += Fixed2(stat.last.load() / 1000.0) + " / " +
            Fixed2(static_cast<double>(stat.sum.load()) / count / 1000.0) +
            " / " + Fixed2(stat.max.load() / 1000.0);
  }
  Line(report, line);
}

// Takes the raw int from the atomic. Any value outside the four named modes, including the state
// before any capture, reads "ещё нет данных".
std::string_view CaptureText(int mode) {
  switch (static_cast<CaptureMode>(mode)) {
    case CaptureMode::kDxgi:
      return "DXGI — видеокарта";
    case CaptureMode::kGdi:
      return "GDI — запасной захват";
    case CaptureMode::kSynthetic:
      return "синтетический тест";
    case CaptureMode::kHiddenByRights:
      return "экран скрыт правами";
    default:
      return "ещё нет данных";
  }
}

// Codes 1 to 5 each have their own text. Any other code, 0 included, prints the generic "DXGI
// недоступен".
std::string_view GdiReasonText(int reason) {
  switch (reason) {
    case 1:
      return "курсор встроен в кадр или его режим не определён";
    case 2:
      return "размер или масштабирование";
    case 3:
      return "инициализация видеокарты";
    case 4:
      return "получение кадра";
    case 5:
      return "текстура / чтение видеопамяти";
    default:
      return "DXGI недоступен";
  }
}

}  // namespace

// There are three cases. A restart request or a changed session start stamp rebases the counters
// and zeroes the rates. An interval of at least 500 ms (more than 499 999 µs) computes new rates.
// A shorter interval returns early and keeps both the rates and the previous sample, so the next
// call measures over the longer span.
void RateSampler::Sample(const SessionStats& stats, std::uint64_t now_us) {
  // The role picks the counter that stands for updates: frames sent on the Host, unique frames
  // painted otherwise.
  const bool host = stats.role.load() == static_cast<int>(SessionRole::kHost);
  const std::uint64_t frames =
      host ? stats.frames_sent.load() : stats.unique_frames_painted.load();
  const std::uint64_t bytes = stats.image_bytes_total.load();
  const std::uint64_t stamp = stats.session_start_us.load();
  // The first call always lands here, because restarted_ starts true.
  if (restarted_ || stamp != stamp_) {
    restarted_ = false;
    stamp_ = stamp;
    updates_per_second_ = megabits_per_second_ = 0;
  } else if (now_us - previous_us_ > 499'999) {
    // Example: 1 250 000 more bytes over 0.5 s gives 1 250 000 × 8 / 1 000 000 / 0.5 = 20 Mbit/s,
    // and 15 more frames over the same 0.5 s give 30 updates per second.
    const double seconds = (now_us - previous_us_) / 1e6;
    // Counters restart with the session, so a smaller value is treated as
    // no progress rather than a huge unsigned difference.
    const double byte_delta =
        bytes >= previous_bytes_ ? double(bytes - previous_bytes_) : 0.0;
    const double frame_delta =
        frames >= previous_frames_ ? double(frames - previous_frames_) : 0.0;
    megabits_per_second_ = byte_delta * 8 / 1'000'000 / seconds;
    updates_per_second_ = frame_delta / seconds;
  } else {
    return;
  }
  // Only the first two branches reach this point, so the baseline moves only when the rates were
  // reset or recomputed.
  previous_us_ = now_us;
  previous_frames_ = frames;
  previous_bytes_ = bytes;
}

std::string BuildDiagnosticsReport(const SessionStats& stats,
                                   const RateSampler& rates,
                                   const DiagnosticsMoment& moment) {
  // The role is read once and used for every branch below, so a role change during the build
  // cannot mix Host and Viewer lines.
  const auto role = static_cast<SessionRole>(stats.role.load());
  // Plain integer formatting; the date and time fields go through it, so 9:05 prints as "9:5",
  // with no zero padding.
  const auto n = [](auto value) { return std::to_string(value); };
  std::string report;
  Line(report, "Solvanexus 0.15.8 · Диагностика этого ПК");
  Line(report, "UTC: " + n(moment.year) + "-" + n(moment.month) + "-" +
                   n(moment.day) + " " + n(moment.hour) + ":" +
                   n(moment.minute) + ":" + n(moment.second));
  // Any role other than Host or Viewer means no session has run yet.
  Line(report, role == SessionRole::kHost ? "Роль: передаёт экран"
               : role == SessionRole::kViewer ? "Роль: принимает экран"
                                              : "Сеанс ещё не запускался");
  Line(report, std::string("Состояние: ") +
                   (moment.session_running
                        ? "сеанс идёт"
                        : "нет активного сеанса; последние измерения"));
  // The relay and service lines appear only when DiagnosticsMoment carries a non-empty
  // description.
  if (!moment.relay.empty())
    Line(report, "Ретранслятор (VPS): " + moment.relay);
  if (!moment.service.empty()) {
    Line(report, "Сервис клуба: " + moment.service);
  }
  Line(report, "Размер кадра: " + n(stats.frame_width.load()) + " × " +
                   n(stats.frame_height.load()));
  // Capture lines are printed for the Host only, and the GDI reason only when the mode is GDI.
  if (role == SessionRole::kHost) {
    const int mode = stats.capture_mode.load();
    Line(report, "Захват: " + std::string(CaptureText(mode)));
    if (mode == static_cast<int>(CaptureMode::kGdi)) {
      Line(report, "Причина GDI: " +
                       std::string(GdiReasonText(stats.gdi_reason.load())));
    }
  }
  // These rates are whatever the last sample of at least half a second produced; a sample taken
  // sooner left them unchanged.
  Line(report, "Обновления за последний интервал: " +
                   Fixed2(rates.updates_per_second()) + " кадр/с");
  // The total is in MiB of 1 048 576 bytes, so 5 242 880 bytes prints "5.00".
  Line(report, "Трафик изображения: " + Fixed2(rates.megabits_per_second()) +
                   " Мбит/с; всего " +
                   Fixed2(stats.image_bytes_total.load() / 1048576.0) + " МиБ");
  Line(report,
       "Покой экрана даёт 0 кадр/с — это нормально. Трафик без TLS, файлов и "
       "чата.");
  Line(report, "");
  Line(report,
       "Этап                         последнее / среднее / максимум, мс");
  // The relay round trip is listed only once it has samples. The role stages below instead print
  // "нет данных" when empty.
  if (stats.relay_round_trip.count.load() > 0) {
    StageLine(report, "Этот ПК ↔ VPS (TCP)", stats.relay_round_trip);
  }
  if (role == SessionRole::kHost) {
    StageLine(report, "Захват", stats.capture);
    StageLine(report, "Поиск изменений", stats.change_search);
    StageLine(report, "Сжатие", stats.compression);
    StageLine(report, "Запись в TLS / сокет", stats.socket_write);
    StageLine(report, "Ожидание очереди", stats.queue_wait);
    StageLine(report, "Кадр → подтверждение", stats.frame_to_ack);
    // Bytes awaiting acknowledgement are shown in whole KiB by integer division, so 1536 bytes
    // shows as 1.
    Line(report,
         "В очереди без подтверждения: " + n(stats.frames_awaiting_ack.load()) +
             " кадров, " + n(stats.bytes_awaiting_ack.load() / 1024) + " КиБ");
    Line(report, "Пересобрано ещё не отправленных кадров: " +
                     n(stats.unsent_frames_rebuilt.load()));
    Line(report, "Отправлено кадров: " + n(stats.frames_sent.load()));
  } else {
    StageLine(report, "Декодирование", stats.decode);
    StageLine(report, "Ожидание UI", stats.ui_wait);
    StageLine(report, "GDI-копирование изображения", stats.gdi_copy);
    Line(report, "Декодировано: " + n(stats.frames_decoded.load()) +
                     "; уникальных кадров нарисовано: " +
                     n(stats.unique_frames_painted.load()));
  }
  Line(report, "");
  Line(report,
       "Подтверждение кадра включает сеть и декодирование, это НЕ чистый "
       "ping.");
  Line(report,
       "GDI-время не измеряет физическое появление изображения на мониторе.");
  Line(report,
       "Показатели не синхронизируются между ПК. Сохраните отчёт на ОБОИХ "
       "ПК.");
  Line(report,
       "Сначала 30–60 секунд прокручивайте страницу и перемещайте окна.");
  Line(report,
       "Для отдельной проверки оставьте экран неподвижным на 10 секунд.");
  return report;
}

}  // namespace solvanexus
