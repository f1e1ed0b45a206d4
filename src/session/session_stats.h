#ifndef SOLVANEXUS_SESSION_SESSION_STATS_H_
#define SOLVANEXUS_SESSION_SESSION_STATS_H_

#include <array>
#include <atomic>
#include <cstdint>

namespace solvanexus {

// One timed stage, in microseconds. Written lock-free; a reader may see the
// four fields from slightly different moments.
struct TimingStat {
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> sum{0};
  std::atomic<std::uint64_t> last{0};
  std::atomic<std::uint64_t> max{0};
};

// Records one sample: last, sum and count, then raises max by
// compare-and-exchange. Callable from any thread.
void RecordTiming(TimingStat& stat, std::uint64_t micros);

enum class SessionRole : int { kNone = 0, kHost = 1, kViewer = 2 };

// Capture modes and GDI fallback reasons as the capture reports them.
enum class CaptureMode : int {
  kNone = 0,
  kDxgi = 1,
  kGdi = 2,
  kSynthetic = 3,
  kHiddenByRights = 4,
};

// Where a session's time goes and a few of its counters. Every field is an
// atomic written by the session threads without locks and read by the
// diagnostics report.
struct SessionStats {
  TimingStat relay_round_trip;  // "Этот ПК ↔ VPS (TCP)"
  TimingStat capture;           // "Захват"
  TimingStat change_search;     // "Поиск изменений"
  TimingStat compression;       // "Сжатие"
  TimingStat socket_write;      // "Запись в TLS / сокет"
  TimingStat queue_wait;        // "Ожидание очереди"
  TimingStat frame_to_ack;      // "Кадр → подтверждение"
  TimingStat decode;            // "Декодирование"
  TimingStat gdi_copy;  // "GDI-копирование изображения"
  TimingStat ui_wait;   // "Ожидание UI"
  // Host: from a received button event to the next update sent.
  TimingStat button_to_send;

  std::atomic<std::uint64_t> frames_sent{0};
  std::atomic<std::uint64_t> frames_decoded{0};
  std::atomic<std::uint64_t> unique_frames_painted{0};
  std::atomic<std::uint64_t> image_bytes_total{0};
  std::atomic<std::uint64_t> frames_awaiting_ack{0};
  std::atomic<std::uint64_t> bytes_awaiting_ack{0};
  std::atomic<std::uint64_t> unsent_frames_rebuilt{0};
  // Totals of the loopback test reports.
  std::atomic<std::uint64_t> cursor_updates{0};
  std::atomic<std::uint64_t> chat_received{0};
  std::atomic<std::uint64_t> inputs_not_injected{0};
  std::atomic<std::uint64_t> bytes_after_first_update{0};
  std::atomic<std::uint64_t> max_bytes_awaiting_ack{0};
  std::atomic<std::uint64_t> max_frames_awaiting_ack{0};
  std::atomic<std::uint64_t> echo_updates{0};
  std::atomic<std::uint32_t> frame_width{0};
  std::atomic<std::uint32_t> frame_height{0};
  std::atomic<int> capture_mode{0};  // A CaptureMode value.
  // 1 pointer in frame or pointer mode unknown, 2 size or scaling, 3 adapter
  // initialisation, 4 frame acquisition, 5 texture or video-memory read,
  // other: desktop duplication unavailable; 0 none.
  std::atomic<int> gdi_reason{0};
  std::atomic<std::uint64_t> session_start_us{0};  // Monotonic.
  std::atomic<int> role{0};                        // A SessionRole value.

  // Every stage, in report order.
  std::array<TimingStat*, 11> timings() {
    return {&relay_round_trip, &capture,    &change_search, &compression,
            &socket_write,     &queue_wait, &frame_to_ack,  &decode,
            &gdi_copy,         &ui_wait,    &button_to_send};
  }
  // The frame and byte counters.
  std::array<std::atomic<std::uint64_t>*, 14> counters() {
    return {&frames_sent,
            &frames_decoded,
            &unique_frames_painted,
            &image_bytes_total,
            &frames_awaiting_ack,
            &bytes_awaiting_ack,
            &unsent_frames_rebuilt,
            &cursor_updates,
            &chat_received,
            &inputs_not_injected,
            &bytes_after_first_update,
            &max_bytes_awaiting_ack,
            &max_frames_awaiting_ack,
            &echo_updates};
  }
};

// Raises `counter` to `value` by compare-and-exchange.
void RaiseMax(std::atomic<std::uint64_t>& counter, std::uint64_t value);

// Zeroes every stage and counter, frame size, capture mode and GDI reason,
// then sets the session stamp to `now_us` (monotonic microseconds) and the
// role. Called when a session starts, before any stage is timed.
void ResetSessionStats(SessionStats& stats, SessionRole role,
                       std::uint64_t now_us);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_SESSION_STATS_H_
