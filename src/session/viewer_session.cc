/*
 * Runs an admitted Viewer session on two threads that share a ViewerContext. The calling thread's
 * ReceiveLoop checks the Host's packet rate, dispatches each packet, and decodes updates into the
 * FrameDisplay. SendLoop, on a second thread, sends the confirm, input, the newest ack, chat,
 * exchange messages and keepalives. The receive side hands work to the sender through
 * confirm_pending and ack, and wakes it through session_wake. Shutdown runs in a fixed order: stop
 * flag, socket shutdown, wake, join, and then the exchange is disabled.
 */
#include "session/viewer_session.h"

#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/fail.h"
#include "base/random.h"
#include "base/rights.h"
#include "chat/chat.h"
#include "net/packet.h"
#include "net/relay_client.h"
#include "session/admission.h"
#include "session/control_receiver.h"
#include "session/flow_control.h"
#include "session/host_context.h"
#include "session/rate_window.h"
#include "video/update_decoder.h"

namespace solvanexus {

void FrameDisplay::Publish(FramePtr frame) {
  {
    std::lock_guard lock(lock_);
    frame_ = std::move(frame);
  }
  // The notice goes out after the lock is released, so a notifier that reads the frame at once
  // does not wait on lock_.
  if (notifier_) notifier_->FrameReady();
}

FramePtr FrameDisplay::Take() {
  // The notice is cleared before the frame is read. A frame published after the read therefore
  // raises a new notice, and one published in between is painted now and announced once more.
  if (notifier_) notifier_->TakeFrameReady();
  return Current();
}

FramePtr FrameDisplay::Current() const {
  std::lock_guard lock(lock_);
  return frame_;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// What the receive loop and the sender thread of one Viewer session share.
struct ViewerContext {
  SessionState& state;
  PacketChannel& channel;
  lan::Socket& socket;
  const ViewerParts& parts;
  const ViewerLimits& limits;
  bool internet = false;
  int rights = 0;
  // Set in an approved Internet session with an exchange engine.
  ExchangeEngine* exchange = nullptr;
  // Raised by the receive thread at the first update. The sender clears it with exchange(false),
  // so the confirm is sent exactly once.
  std::atomic<bool> confirm_pending{false};
  // The receive thread publishes the newest decoded sequence here, and the sender takes it; a
  // value of zero means there is no ack to send.
  ViewerAck ack{};
};

void SendLoop(ViewerContext& c) {
  SessionState& state = c.state;
  auto last_keepalive = state.Now();
  // A due time already served counts again only after a millisecond, so an
  // exchange that yields nothing (stopping) never makes the loop spin.
  auto exchange_checked = SteadyClock::time_point{};
  for (;;) {
    std::vector<InputEvent> events;
    {
      std::unique_lock lock(state.session_lock);
      // Woken by news, else at the next exchange chunk's pace or the
      // regular interval.
      auto until = state.Now() + c.limits.sender_wake;
      // Worked example: with sender_wake at 20 ms and an exchange chunk due in 5 ms, the wait ends
      // after 5 ms.
      if (c.exchange) {
        until = std::min(
            until, std::max(c.exchange->NextExchangeDue(),
                            exchange_checked + std::chrono::milliseconds(1)));
      }
      state.session_wake.wait_until(lock, until);
      // Input typed after a clipboard push (a paste) waits until the
      // whole text went out, so it reaches the Host after the text.
      const bool holding = c.exchange && c.exchange->SendingClipboard();
      // Called while session_lock is held, as take_input requires.
      if (c.parts.take_input && !holding) events = c.parts.take_input();
    }
    // Checked after the lock is dropped, so nothing is sent once a stop is requested; any events
    // just taken are discarded.
    if (state.stop_requested) return;
    if (c.confirm_pending.exchange(false)) {
      SendPacket(c.channel, PacketType::kSessionConfirm, {});
    }
    for (const auto& event : events) {
      SendPacket(c.channel, PacketType::kInputEvent, WriteInputEvent(event));
    }
    bool sent = !events.empty();
    if (const std::uint32_t sequence = c.ack.TakeAck()) {
      SendPacket(c.channel, PacketType::kFrameAck, FrameAckPayload(sequence));
      sent = true;
    }
    if (c.parts.send_chat) c.parts.send_chat(c.channel, c.rights);
    if (c.exchange) {
      // Everything due; the engine paces the chunks.
      for (size_t n = 0; n < kMaxExchangeQueue + 2; ++n) {
        auto message = c.exchange->NextExchangeMessage();
        if (!message) break;
        SendPacket(c.channel, PacketType::kExchange, *message);
        sent = true;
      }
      exchange_checked = state.Now();
    }
    // A keepalive goes out only when nothing else was sent this round. In LAN sessions that
    // happens on every such wake; over the Internet, at most once per internet_keepalive.
    if (!sent) {
      const auto now = state.Now();
      if (!c.internet || now - last_keepalive >= c.limits.internet_keepalive) {
        SendPacket(c.channel, PacketType::kKeepalive, {});
        last_keepalive = now;
      }
    }
  }
}

void RunSender(ViewerContext& c) {
  try {
    SendLoop(c);
  } catch (const std::exception& e) {
    // Failures after a stop request are not logged.
    if (!c.state.stop_requested) {
      c.state.Log(std::string("Viewer send ended: ") + e.what());
    }
    // The shut socket makes the receive loop fail, so the session ends with
    // an error; raising the stop flag here instead could let that loop
    // leave quietly, as if the user had stopped.
    c.socket.Shutdown();
  }
}

class ReceiveLoop {
 public:
  ReceiveLoop(ViewerContext& context, const SessionRequest& request,
              const ViewerLink& session, FrameDisplay& display,
              SessionNotifier* notifier)
      : c_(context),
        state_(context.state),
        request_(request),
        session_(session),
        display_(display),
        notifier_(notifier) {}

  void Run() {
    window_start_ = state_.Now();
    while (!state_.stop_requested) {
      const Packet packet = ReceivePacket(c_.channel);
      Account(packet);
      Dispatch(packet);
    }
  }

 private:
  // Counts packets and bytes in fixed windows that restart once rate_window has passed. With the
  // defaults, the 121st packet or any byte past 12,000,000 within one window fails the session.
  // Relay round-trip time is sampled at most once per relay_rtt_interval, and a zero reading is
  // not recorded.
  void Account(const Packet& packet) {
    const auto now = state_.Now();
    if (now - window_start_ >= c_.limits.rate_window) {
      window_start_ = now;
      packets_ = 0;
      bytes_ = 0;
    }
    bytes_ += packet.payload.size();
    if (++packets_ > c_.limits.max_packets || bytes_ > c_.limits.max_bytes) {
      Fail("Video rate exceeded");
    }
    if (c_.socket.relayed() &&
        now - last_rtt_ >= c_.limits.relay_rtt_interval) {
      last_rtt_ = now;
      if (const std::uint32_t rtt = lan::RelayRttMicros(c_.socket)) {
        RecordTiming(state_.stats.relay_round_trip, rtt);
      }
    }
  }

  void Dispatch(const Packet& packet) {
    const auto& payload = packet.payload;
    const bool extended = session_.extended;
    // Every case that breaks out of the switch instead of returning reaches the Fail below. That
    // covers a keepalive with a payload, pointer or batch packets in a non-extended session, and
    // unknown packet types.
    switch (packet.type) {
      case PacketType::kExchange:
        if (!extended || request_.synthetic || !displayed_) {
          Fail("Exchange before session");
        }
        if (c_.exchange) c_.exchange->HandleExchange(payload);
        return;
      case PacketType::kChatMessage:
        if (!(session_.rights & kRightChat) ||
            !chat_window_.Count(state_.Now())) {
          Fail("Chat not permitted or rate exceeded");
        }
        if (c_.parts.receive_chat) c_.parts.receive_chat(payload);
        ++state_.stats.chat_received;
        return;
      case PacketType::kKeepalive:
        if (payload.empty()) return;
        break;
      case PacketType::kPointerUpdate:
        if (!extended) break;
        if (!(session_.rights & kRightView)) {
          Fail("Pointer requires view permission");
        }
        if (c_.parts.apply_pointer) c_.parts.apply_pointer(payload);
        ++state_.stats.cursor_updates;
        if (notifier_) notifier_->PointerChanged();
        return;
      case PacketType::kVideoPatch:
        Show(payload, /*batch=*/false);
        return;
      case PacketType::kVideoBatch:
        if (!extended) break;
        Show(payload, /*batch=*/true);
        return;
      default:
        break;
    }
    Fail("Unsupported video packet");
  }

  void Show(const std::vector<std::uint8_t>& payload, bool batch) {
    const auto start = state_.Now();
    FramePtr frame = decoder_.Decode(
        batch ? UpdateKind::kBatch : UpdateKind::kPatch, payload);
    RecordTiming(state_.stats.decode,
                 std::chrono::duration_cast<std::chrono::microseconds>(
                     state_.Now() - start)
                     .count());
    state_.stats.image_bytes_total += payload.size();
    state_.stats.frame_width = frame->width;
    state_.stats.frame_height = frame->height;
    ++state_.stats.frames_decoded;
    // FirstUpdate runs before the first Publish, so the session is already active and the confirm
    // pending when the window sees a frame. The ack is published only after the frame is shown.
    if (!displayed_) FirstUpdate();
    display_.Publish(std::move(frame));
    c_.ack.PublishAck(decoder_.sequence(), state_);
  }

  void FirstUpdate() {
    displayed_ = true;
    if (!request_.synthetic) {
      // Synthetic sessions send no confirm. WakeAll lets the sender send it now rather than at its
      // next timed wake.
      c_.confirm_pending = true;
      state_.WakeAll();
    }
    if (c_.parts.connected) c_.parts.connected(session_.rights);
    state_.viewer_session_active = true;
    state_.chat_allowed = (session_.rights & kRightChat) != 0;
    if (c_.parts.add_chat_line) c_.parts.add_chat_line(kViewerChatStartLine);
    state_.PostStatus(ViewerSessionBanner(session_.rights));
    if (request_.remember && c_.parts.remember) {
      c_.parts.remember((request_.internet ? "I:" : "L:") + request_.target);
    }
  }

  ViewerContext& c_;
  SessionState& state_;
  const SessionRequest& request_;
  const ViewerLink& session_;
  FrameDisplay& display_;
  SessionNotifier* const notifier_;
  SteadyClock::time_point window_start_;
  // Starts at the clock's epoch, so the first relayed packet takes a round-trip sample
  // immediately.
  SteadyClock::time_point last_rtt_{};
  int packets_ = 0;
  std::uint64_t bytes_ = 0;
  RateWindow chat_window_{kMaxChatPerSecond};
  UpdateDecoder decoder_{state_.clock()};
  bool displayed_ = false;
};

}  // namespace

void StreamViewerSession(const SessionRequest& request, SessionState& state,
                         const ViewerLink& link, const ViewerParts& parts,
                         FrameDisplay& display, SessionNotifier* notifier,
                         const ViewerLimits& limits) {
  // The context lives on this stack and the sender captures it by reference, so the sender must be
  // joined before this function returns; the join below runs on every path.
  ViewerContext context{state,  link.channel,     link.socket, parts,
                        limits, request.internet, link.rights};
  // The exchange is enabled before the sender starts, so the sender's first wait already takes the
  // exchange's due time into account.
  if (link.extended && !request.synthetic && parts.exchange) {
    context.exchange = parts.exchange;
    context.exchange->EnableExchange(link.exchange_permissions,
                                     ExchangeSide::kViewer);
  }
  std::thread sender([&context] { RunSender(context); });
  std::exception_ptr error;
  // A receive error is stored rather than thrown, so the shutdown sequence below always runs.
  try {
    ReceiveLoop(context, request, link, display, notifier).Run();
  } catch (...) {
    error = std::current_exception();
  }
  // An error after an ordered stop is only the stop's echo.
  if (state.stop_ordered) error = nullptr;
  // The stop flag, the socket shutdown and the wake together let the sender leave its wait or its
  // send so it can be joined. The exchange is disabled only after the join, once the sender no
  // longer runs.
  state.stop_requested = true;
  link.socket.Shutdown();
  state.WakeAll();
  sender.join();
  if (context.exchange) context.exchange->DisableExchange();
  if (error) std::rethrow_exception(error);
}

void RunViewerSession(SessionRequest& request, SessionState& state,
                      const ViewerParts& parts, FrameDisplay& display,
                      SessionNotifier* notifier,
                      const ViewerSessionOptions& options) {
  // The destructor wipes the access code, local password and account token on every exit,
  // including a failed handshake and an exception.
  struct WipeSecrets {
    SessionRequest& request;
    ~WipeSecrets() {
      Wipe(request.access_code);
      Wipe(request.local_password);
      Wipe(request.account_token);
    }
  } wipe{request};
  ResetSessionStats(state, SessionRole::kViewer);
  std::optional<AdmittedSession> session =
      ViewerHandshake(request, state, options.handshake);
  if (!session) return;

  // The channel is freed on every path with `session`.
  StreamViewerSession(request, state,
                      {*session->channel, *session->socket, session->rights,
                       session->extended, session->exchange_permissions},
                      parts, display, notifier, options.limits);
  CloseSecureChannel(std::move(session->channel));
}

}  // namespace solvanexus
