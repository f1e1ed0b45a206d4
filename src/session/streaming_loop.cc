/*
 * Drives the Host's sending thread. A StreamingLoop keeps the encoder, the pacing clocks and the
 * reference-frame flags across rounds. Each Round captures, searches for damage, encodes, admits
 * and sends one update, then paces. The flow control in c_.flow gates sending, and its waits keep
 * the pointer, chat and exchange moving. The pacing waits do the same for the exchange through
 * WaitServingExchange. Click snapshots and the pacing waits use session_lock, so new input can end
 * a pause early. Every wait ends on stop_requested.
 */
#include "session/streaming_loop.h"

#include <algorithm>
#include <vector>

#include "base/rights.h"
#include "net/packet.h"
#include "net/relay_client.h"
#include "video/damage.h"
#include "video/update_encoder.h"

namespace solvanexus {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::microseconds;

// Most exchange messages sent at one go: the whole outgoing queue, a
// clipboard chunk and a file chunk.
constexpr size_t kMaxExchangeBurst = kMaxExchangeQueue + 2;

// Clamped to zero, so a reversed pair of times never wraps into a huge unsigned sample.
std::uint64_t MicrosBetween(SteadyClock::time_point from,
                            SteadyClock::time_point to) {
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<microseconds>(to - from).count());
}

// What chat-only sessions show: no screen content is read.
FramePtr ChatOnlyPlaceholder() {
  // Built once on first use, and every call returns the same shared frame.
  static const FramePtr placeholder = [] {
    auto frame = std::make_shared<Frame>(NewFrame(640, 360));
    for (size_t i = 0; i < frame->pixels.size(); i += 4) {
      frame->pixels[i] = 44;
      frame->pixels[i + 1] = 42;
      frame->pixels[i + 2] = 25;
      frame->pixels[i + 3] = 255;
    }
    frame->jpeg_quality = 92;
    return frame;
  }();
  return placeholder;
}

class StreamingLoop {
 public:
  // Batches only in extended sessions, and adaptive patch quality only on relayed sockets. The
  // keepalive and refresh clocks start at construction, so each first fires a full interval later.
  StreamingLoop(HostContext& context, ScreenCapturer* capturer,
                const StreamingOptions& options)
      : c_(context),
        state_(context.state),
        stats_(context.state.stats),
        capturer_(capturer),
        options_(options),
        relayed_(context.socket->relayed()),
        encoder_({.batches = context.extended,
                  .quality = 100,
                  .adaptive_batch_quality = true,
                  .adaptive_patch_quality = relayed_,
                  .threads = DefaultEncodeThreads()}),
        last_keepalive_(state_.Now()),
        last_refresh_(state_.Now()) {}

  void Run() {
    while (!state_.stop_requested) {
      if (!Round()) return;
    }
  }

 private:
  // One round; false when a stop ended it.
  bool Round() {
    const auto start = state_.Now();
    round_start_ = start;
    SampleRelayRtt(start);
    SendPointer();
    // Blocks on the flow window with a size of zero before capturing; the service hook keeps
    // pointer, chat and exchange going meanwhile.
    if (Wait(0) == RoomResult::kStopped) return false;
    SendChat();
    SendExchange();
    const HostClicks click = SnapshotClicks();

    // Capture.
    const auto capture_start = state_.Now();
    // The reference frame is offered to the capturer only after a normal update whose capture took
    // the fast path, or in synthetic scenes; only then do the capture's hints reach the damage
    // search.
    const bool with_reference = encoder_.reference() && previous_normal_ &&
                                (previous_fast_ || c_.synthetic);
    CaptureResult capture = Capture(with_reference);
    const FramePtr current = capture.frame;
    RecordTiming(stats_.capture, MicrosBetween(capture_start, state_.Now()));
    stats_.frame_width = current->width;
    stats_.frame_height = current->height;
    previous_fast_ = capture.fast_path;

    // Damage.
    const auto damage_start = state_.Now();
    DamageSearch search;
    search.unchanged = capture.unchanged;
    if (with_reference) search.hints = capture.hints;
    UpdateDamage damage = encoder_.FindDamage(*current, search);
    // A forced refresh needs pending non-keyframe damage and refresh_interval since the last
    // keyframe, so a static screen never triggers one; with the defaults, damage 31 s after a
    // keyframe reruns the search as a refresh.
    if ((!c_.extended || options_.periodic_refresh) && !damage.empty() &&
        !damage.keyframe &&
        start - last_refresh_ >= options_.refresh_interval) {
      search.refresh = true;
      damage = encoder_.FindDamage(*current, search);
    }
    RecordTiming(stats_.change_search,
                 MicrosBetween(damage_start, state_.Now()));

    // Input echo: only the clicked region while the window is full.
    if (c_.extended && damage.rects.size() >= 2 && !damage.keyframe &&
        IsFreshClick(click) && !c_.flow.Admit(4096, false)) {
      if (const auto echo = SelectEchoRegion(damage.rects, click.position,
                                             current->width, current->height)) {
        damage.rects = {*echo};
        damage.bounds = *echo;
        damage.partial = true;
      }
    }

    // Nothing changed: send at most one keepalive per keepalive_interval, then pace as a round
    // that sent nothing.
    if (damage.empty()) {
      if (start - last_keepalive_ >= options_.keepalive_interval) {
        SendPacket(c_.channel, PacketType::kKeepalive, {});
        last_keepalive_ = start;
      }
      Pace(start, 0, false, click);
      return true;
    }

    // Encode.
    const auto encode_start = state_.Now();
    encoder_.set_smoothed_ack_ms(c_.flow.Snapshot().smoothed_ack_ms);
    const EncodedUpdate update =
        encoder_.EncodeDamage(*current, damage, capture.moves);
    const std::vector<std::uint8_t>& payload = update.payload;
    const PacketType type = update.kind == UpdateKind::kPatch
                                ? PacketType::kVideoPatch
                                : PacketType::kVideoBatch;
    RecordTiming(stats_.compression, MicrosBetween(encode_start, state_.Now()));
    // A stop raised during encoding drops the update before admission.
    if (state_.stop_requested) return false;

    // Admission: a refused update is rebuilt from a full capture later.
    if (c_.extended && !c_.flow.Admit(payload.size(), damage.partial)) {
      ++stats_.unsent_frames_rebuilt;
      const auto wait_start = state_.Now();
      const RoomResult room = Wait(payload.size());
      RecordTiming(stats_.queue_wait, MicrosBetween(wait_start, state_.Now()));
      previous_normal_ = false;
      return room != RoomResult::kStopped;
    }

    Send(type, payload, click);
    // Committing only after the send keeps a dropped update from becoming the reference.
    encoder_.Commit(current, update);
    // An echo marks the click as answered, so IsFreshClick rejects it from then on, and skips
    // pacing so the rest of the screen follows at once.
    if (update.partial) {
      {
        std::lock_guard lock(state_.session_lock);
        c_.clicks.echoed_us = click.time_us;
      }
      ++stats_.echo_updates;
      previous_normal_ = false;
      return true;
    }
    previous_normal_ = true;
    if (update.keyframe) last_refresh_ = start;
    Pace(start, payload.size(), true, click);
    return true;
  }

  CaptureResult Capture(bool with_reference) {
    // Without the view right or a capturer no screen is read, and the placeholder is streamed.
    if (!(c_.rights & kRightView) || !capturer_) {
      stats_.capture_mode = int(CaptureMode::kHiddenByRights);
      CaptureResult result;
      result.frame = ChatOnlyPlaceholder();
      return result;
    }
    const QualityPreset preset = c_.parts.quality_preset
                                     ? c_.parts.quality_preset()
                                     : QualityPreset::kHigh;
    CaptureResult result;
    if (c_.extended) {
      result = capturer_->Capture(
          {preset, false,
           with_reference ? encoder_.reference().get() : nullptr});
      if (result.moves.size() > kMaxMoveCandidates) {
        result.moves.resize(kMaxMoveCandidates);
      }
    } else {
      result.frame = capturer_->CapturePlain(preset);
    }
    // Synthetic scenes report synthetic even on the fast path; otherwise the fast path counts as
    // DXGI and the rest as GDI.
    stats_.capture_mode = int(c_.synthetic       ? CaptureMode::kSynthetic
                              : result.fast_path ? CaptureMode::kDxgi
                                                 : CaptureMode::kGdi);
    stats_.gdi_reason = CaptureStageStatus(result.stage);
    return result;
  }

  void Send(PacketType type, const std::vector<std::uint8_t>& payload,
            const HostClicks& click) {
    // The peaks are taken after RecordSent, so they include this update.
    c_.flow.RecordSent(payload.size());
    const FlowSnapshot flow = c_.flow.Snapshot();
    RaiseMax(stats_.max_frames_awaiting_ack, flow.sent - flow.acked);
    RaiseMax(stats_.max_bytes_awaiting_ack, flow.bytes_in_flight);
    const auto write_start = state_.Now();
    SendPacket(c_.channel, type, payload);
    const auto sent = state_.Now();
    RecordTiming(stats_.socket_write, MicrosBetween(write_start, sent));
    // The post-increment tests the old count, so the first update's bytes go only into
    // image_bytes_total.
    if (stats_.frames_sent++ > 0) {
      stats_.bytes_after_first_update += payload.size();
    }
    stats_.image_bytes_total += payload.size();
    // Each click is timed once, at the first send after it: a click at 1000 µs sent at 5000 µs
    // records 4000.
    if (click.time_us > answered_click_us_) {
      answered_click_us_ = click.time_us;
      RecordTiming(
          stats_.button_to_send,
          std::max<std::int64_t>(0, SteadyMicros(sent) - click.time_us));
    }
  }

  bool IsFreshClick(const HostClicks& click) const {
    // Fresh means recorded, newer than the last echoed click and younger than echo_window; with
    // 150 ms, a 200 ms old click no longer counts.
    return click.time_us > 0 && click.time_us > c_.clicks.echoed_us &&
           SteadyMicros(state_.Now()) - click.time_us <
               microseconds(options_.echo_window).count();
  }

  HostClicks SnapshotClicks() {
    std::lock_guard lock(state_.session_lock);
    return c_.clicks;
  }

  RoomResult Wait(std::uint64_t size) {
    FlowControl::WaitHooks hooks;
    // Reads c_.clicks directly because WaitForRoom calls it with session_lock held; it reports a
    // fresh click only once the round is 8 ms old.
    hooks.echo_waiting = [this] {  // session_lock is held.
      return c_.extended && IsFreshClick(c_.clicks) &&
             state_.Now() - round_start_ >= std::chrono::milliseconds(8);
    };
    hooks.service = [this] {
      SendPointer();
      SendChat();
      SendExchange();
    };
    return c_.flow.WaitForRoom(size, hooks);
  }

  void SendPointer() {
    if (!c_.extended || !(c_.rights & kRightView) || !c_.parts.sample_pointer) {
      return;
    }
    const std::vector<std::uint8_t> payload = c_.parts.sample_pointer();
    if (!payload.empty()) {
      SendPacket(c_.channel, PacketType::kPointerUpdate, payload);
    }
  }

  void SendChat() {
    if (c_.parts.send_chat) c_.parts.send_chat(c_.channel, c_.rights);
  }

  bool ExchangeOn() const {
    return c_.parts.exchange && c_.extended && !c_.synthetic && c_.confirmed;
  }

  // Every exchange message due now (the engine paces the chunks), once the
  // Viewer confirmed an Internet session.
  void SendExchange() {
    if (!ExchangeOn()) return;
    // The burst cap bounds one call; whatever is left goes out on a later call.
    for (size_t sent = 0; sent < kMaxExchangeBurst; ++sent) {
      auto message = c_.parts.exchange->NextExchangeMessage();
      if (!message) break;
      SendPacket(c_.channel, PacketType::kExchange, *message);
    }
    // Stamped even when nothing was sent, so ExchangeDue pushes a stale due time a millisecond
    // ahead.
    exchange_checked_ = state_.Now();
  }

  // When the exchange next has something to send; a due time already
  // looked at (and found empty, e.g. stopping) counts again only after a
  // millisecond, so a wait never spins.
  SteadyClock::time_point ExchangeDue() const {
    // With the exchange off the due time is infinite, and the waits use only their own deadline.
    if (!ExchangeOn()) return SteadyClock::time_point::max();
    return std::max(c_.parts.exchange->NextExchangeDue(),
                    exchange_checked_ + std::chrono::milliseconds(1));
  }

  // session_wake.wait_until(lock, deadline, done) that sends the exchange's
  // messages whenever they fall due meanwhile: a file moves at the pace of
  // its chunks, not of the rounds.
  template <typename Done>
  void WaitServingExchange(std::unique_lock<std::mutex>& lock,
                           SteadyClock::time_point deadline, Done done) {
    for (;;) {
      const auto until = std::min(deadline, ExchangeDue());
      const bool woken = state_.session_wake.wait_until(
          lock, until, [&] { return done() || ExchangeDue() <= state_.Now(); });
      // Return when done, or on a timeout at the caller's own deadline; otherwise an exchange fell
      // due, so send it outside the lock and wait again.
      if (done() || (!woken && until == deadline)) return;
      lock.unlock();
      SendExchange();
      lock.lock();
    }
  }

  void SampleRelayRtt(SteadyClock::time_point now) {
    // Sampled at most once per relay_rtt_interval and only on relayed sockets; a zero reading is
    // not recorded.
    if (!relayed_ || now - last_rtt_ < options_.relay_rtt_interval) return;
    last_rtt_ = now;
    if (const std::uint32_t rtt = lan::RelayRttMicros(*c_.socket)) {
      RecordTiming(stats_.relay_round_trip, rtt);
    }
  }

  // The pause at the end of a round that began at `start` and sent
  // `bytes` (0 when it sent nothing).
  void Pace(SteadyClock::time_point start, std::uint64_t bytes, bool sent,
            const HostClicks& click) {
    // Defaults: 100 000 bytes take 100000 × 1e6 / 6e6 = 16 666 µs, so earliest is start + 16 667
    // µs and regular is start + 33 333 µs; quick is start + 6 ms unless regular comes sooner.
    const microseconds transmit(bytes * 1'000'000 / options_.pacing_rate);
    const auto earliest = start + std::max(options_.min_spacing, transmit);
    const auto regular = start + std::max(options_.idle_spacing, transmit);
    const auto quick = std::min(start + options_.quick_spacing, regular);
    const bool adaptive = options_.adaptive && c_.extended;
    const bool recent = adaptive && click.time_us > 0 &&
                        SteadyMicros(state_.Now()) - click.time_us <
                            microseconds(options_.recent_input).count();
    std::unique_lock lock(state_.session_lock);
    auto new_click = [&] {
      return c_.clicks.button_events != click.button_events;
    };
    auto stopped = [&] { return state_.stop_requested.load(); };
    auto aim = regular;
    // After a send, or without adaptive pacing, always wait to earliest, then aim at quick after
    // recent input, else at regular.
    if (sent || !adaptive) {
      WaitServingExchange(lock, earliest, stopped);
      aim = recent ? quick : regular;
    } else if (!recent) {
      WaitServingExchange(lock, earliest,
                          [&] { return stopped() || new_click(); });
    } else {
      aim = quick;
    }
    // The last wait ends at aim or on a stop; in adaptive mode it also ends on a new button event,
    // or on other new input after earliest.
    WaitServingExchange(lock, aim, [&] {
      return stopped() ||
             (adaptive &&
              (new_click() || (state_.Now() >= earliest &&
                               c_.clicks.input_events != click.input_events)));
    });
  }

  HostContext& c_;
  SessionState& state_;
  SessionStats& stats_;
  ScreenCapturer* const capturer_;
  const StreamingOptions options_;
  const bool relayed_;
  UpdateEncoder encoder_;
  bool previous_normal_ = false;
  bool previous_fast_ = false;
  SteadyClock::time_point round_start_;
  SteadyClock::time_point last_keepalive_;
  SteadyClock::time_point last_refresh_;
  SteadyClock::time_point last_rtt_{};
  std::int64_t answered_click_us_ = 0;
  SteadyClock::time_point exchange_checked_{};
};

}  // namespace

// The loop object lives only for this call, so the encoder and the pacing clocks start fresh for
// each session.
void RunStreamingLoop(HostContext& context, ScreenCapturer* capturer,
                      const StreamingOptions& options) {
  StreamingLoop(context, capturer, options).Run();
}

}  // namespace solvanexus
