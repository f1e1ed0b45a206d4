/*
 * Drives one side of a loopback or relay test session with synthetic pictures and writes its JSON
 * report. RunSyntheticSession parses the switch into a SyntheticSwitch and builds the shared
 * SessionState, the chat, the Host's input and pointer parts and the Viewer's input parts. It then
 * starts the session on a SessionThread; the Viewer side first waits for the Host's exchange file
 * through ViewerRequest. The calling thread pumps the test window, queues chat and clicks, and
 * stops when its side reaches the target count or the time limit. After the join, FillTotals,
 * Passed and SessionReportJson turn the statistics into the report.
 */
#include "app/synthetic_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "base/report.h"
#include "base/rights.h"
#include "chat/chat.h"
#include "input/host_input.h"
#include "net/invitation.h"
#include "net/packet.h"
#include "net/relay_protocol.h"
#include "platform/image_codec.h"
#include "platform/pointer_source.h"
#include "platform/session_event_queue.h"
#include "session/host_session.h"
#include "session/pointer_sender.h"
#include "session/remote_pointer.h"
#include "session/session_thread.h"
#include "session/viewer_input.h"
#include "session/viewer_session.h"
#include "ui/session_test_window.h"
#include "video/jpeg_codec.h"

namespace solvanexus {
namespace {

using SteadyClock = std::chrono::steady_clock;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Mean of a timing, divided by 1000: a sum of 4500 over 3 samples gives 1.5. Zero samples give 0
// instead of a division by zero.
double MeanMs(const TimingStat& stat) {
  const std::uint64_t count = stat.count;
  return count ? double(stat.sum) / double(count) / 1000.0 : 0.0;
}

// Fixed three decimals for the report, e.g. 1.5 becomes "1.500". snprintf never writes past the
// 32-byte buffer.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Synthetic Hosts never open the input gate, so nothing is ever injected.
class DiscardingInjector final : public InputInjector {
 public:
  void MoveMouse(uint16_t, uint16_t) override {}
  void MouseButtonAt(MouseButton, bool, uint16_t, uint16_t) override {}
  void ReleaseMouseButton(MouseButton) override {}
  void Key(uint16_t, bool) override {}
};

// The Viewer's click round trips: a click at the button's point is
// answered by the first shown frame whose pixel there has changed.
class ClickTimer {
 public:
  ClickTimer(const SyntheticSwitch& side, int clicks)
      : side_(side), clicks_(clicks) {}

  // A new frame is shown: it answers the pending click when the pixel at
  // the clicked point has changed.
  void OnFrame(const Frame& frame, SteadyClock::time_point now) {
    // The latency runs from the click's send time to this frame's receive time. It is clamped at 0
    // when the frame was received before the click was recorded.
    if (pending_ && Differs(Pixel(frame))) {
      const double ms =
          (double(frame.received_us) - double(click_us_)) / 1000.0;
      samples_.push_back(std::max(ms, 0.0));
      pending_ = false;
    }
    // The first frame starts the schedule: idle-click runs wait 31 s before the first click, and
    // the others may click at once.
    if (!first_) {
      first_ = now;
      next_ = now + (side_.idle_click ? std::chrono::seconds(31)
                                      : std::chrono::seconds(0));
    }
  }

  // The click to send now, if one is due: the last one has been answered
  // and its planned time has come. `shown` is the frame on screen.
  std::optional<InputEvent> Due(const Frame& shown,
                                SteadyClock::time_point now) {
    // Also none before the first frame, or once `clicks_` clicks were made.
    if (!first_ || pending_ || made_ >= clicks_ || now < next_) {
      return std::nullopt;
    }
    const std::uint8_t* pixel = Pixel(shown);
    // The pixel's first three bytes become the baseline that Differs compares the answering frame
    // against.
    std::copy(pixel, pixel + 3, before_);
    pending_ = true;
    click_us_ = SteadyMicros(now);
    // The next click comes no sooner than 85 ms plus a varying 0 to under 55 ms. made_ 0 gives 85
    // ms, made_ 1 gives 102.371 ms, and made_ 4 gives 85 + 14.484 ms (69484 mod 55000).
    next_ =
        now + std::chrono::microseconds(85'000 + (made_ * 17'371LL) % 55'000);
    ++made_;
    // Only the press is returned; the caller queues the matching release at the same point.
    return InputEvent{InputAction::kLeftDown, point(), point(), 0};
  }

  const std::vector<double>& samples() const { return samples_; }

 private:
  // Clicks go to the centre, or to the origin in motion tests.
  std::uint16_t point() const { return side_.motion_click ? 0 : 32768; }
  const std::uint8_t* Pixel(const Frame& frame) const {
    // Maps the 0–65535 point onto the frame, e.g. 32768 on a 1280-wide frame gives x = 640. The
    // row pointer is then advanced 4 bytes per pixel.
    const int x = point() * frame.width / 65536;
    const int y = point() * frame.height / 65536;
    return frame.row(y) + size_t(x) * 4;
  }

  // The sum of absolute differences over the three bytes must exceed 48. A change of 20 in each
  // byte gives 60 and answers the click; 16 in each gives exactly 48 and does not.
  bool Differs(const std::uint8_t* pixel) const {
    int difference = 0;
    for (int i = 0; i < 3; ++i) difference += std::abs(pixel[i] - before_[i]);
    return difference > 48;
  }

  const SyntheticSwitch side_;
  const int clicks_;
  std::optional<SteadyClock::time_point> first_;
  SteadyClock::time_point next_{};
  int made_ = 0;
  bool pending_ = false;
  std::int64_t click_us_ = 0;
  std::uint8_t before_[3] = {};
  std::vector<double> samples_;
};

// Reads at most kMaxInvitationSize bytes and trims the buffer to what was read. A missing or empty
// file gives an empty string, and a longer one is cut.
std::string ReadExchange(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text(kMaxInvitationSize, '\0');
  file.read(text.data(), std::streamsize(text.size()));
  text.resize(std::size_t(std::max<std::streamsize>(file.gcount(), 0)));
  return text;
}

// The Viewer's request from the Host's exchange file, once it holds a
// relay ID or an invitation (or `wait` has passed).
SessionRequest ViewerRequest(const SyntheticSwitch& side,
                             const std::filesystem::path& exchange,
                             std::chrono::milliseconds wait) {
  SessionRequest request;
  request.host = false;
  request.synthetic = true;
  request.internet = side.relay;
  request.access_code = kTestAccessCode;
  // Polls every 50 ms until the text is a relay ID (relay runs) or non-empty (direct runs). Once
  // the deadline passes, the last text read is checked below instead of being waited on.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string text = ReadExchange(exchange);
  while (!(side.relay ? lan::IsRelayId(text) : !text.empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    text = ReadExchange(exchange);
  }
  if (side.relay) {
    if (!lan::IsRelayId(text))
      throw std::runtime_error("Invalid relay fixture");
    request.target = text;
    return request;
  }
  const Invitation invitation = ReadInvitation(text);
  // Direct runs accept only a loopback invitation. Its pin and token go into the request for the
  // handshake.
  if (invitation.address != "127.0.0.1") {
    throw std::runtime_error("Session test cannot connect outside loopback");
  }
  request.target = invitation.address;
  request.certificate_pin = invitation.fingerprint;
  request.invitation_token = invitation.token;
  return request;
}

// Copies each statistic into its report field under the report's name, e.g. gdi_copy becomes
// paint_ms and frames_decoded becomes displayed. Timings become millisecond means through MeanMs.
void FillTotals(SessionStats& stats, SessionReport& report) {
  report.tcp_relay_rtt_ms = MeanMs(stats.relay_round_trip);
  report.feedback_updates = stats.echo_updates;
  report.capture_ms = MeanMs(stats.capture);
  report.diff_ms = MeanMs(stats.change_search);
  report.queue_ms = MeanMs(stats.queue_wait);
  report.write_ms = MeanMs(stats.socket_write);
  report.paint_ms = MeanMs(stats.gdi_copy);
  report.ui_ms = MeanMs(stats.ui_wait);
  report.painted = stats.unique_frames_painted;
  report.post_initial_bytes = stats.bytes_after_first_update;
  report.encode_ms = MeanMs(stats.compression);
  report.decode_ms = MeanMs(stats.decode);
  report.host_button_to_send_mean_ms = MeanMs(stats.button_to_send);
  report.max_pending_video_bytes = stats.max_bytes_awaiting_ack;
  report.rebuilt_candidates = stats.unsent_frames_rebuilt;
  report.cursor_updates = stats.cursor_updates;
  report.chat_received = stats.chat_received;
  report.sent = stats.frames_sent;
  report.displayed = stats.frames_decoded;
  report.inputs_validated_but_not_injected = stats.inputs_not_injected;
  report.video_bytes = stats.image_bytes_total;
  report.max_frames_in_flight = stats.max_frames_awaiting_ack;
  report.average_frame_ack_ms = MeanMs(stats.frame_to_ack);
}

bool Passed(const SyntheticSwitch& side, const SessionStats& stats,
            const SessionReport& report, int target, int clicks) {
  // Both sides fail on any recorded error or when no chat message arrived.
  if (!report.error.empty() || report.chat_received < 1) return false;
  if (!side.host) {
    // A Viewer passes when it decoded frames, displayed at least `target`, got a cursor update
    // and, in click runs, collected exactly `clicks` latencies.
    return stats.decode.count > 0 &&
           report.displayed >= std::uint64_t(target) &&
           report.cursor_updates >= 1 &&
           (!side.click || int(report.click_samples_ms.size()) == clicks);
  }
  // A Host passes when capture, compression, socket writes and acknowledgements were all timed and
  // it sent at least `target` frames. It must also have validated at least one input without
  // injecting it, and never have had 15 or more frames awaiting acknowledgement.
  return stats.capture.count > 0 && stats.compression.count > 0 &&
         stats.socket_write.count > 0 && stats.frame_to_ack.count > 0 &&
         report.sent >= std::uint64_t(target) &&
         report.inputs_validated_but_not_injected >= 1 &&
         report.max_frames_in_flight < 15;
}

}  // namespace

const std::vector<std::string_view>& SyntheticSwitches() {
  // RunMain dispatches every name here with four arguments, and ParseSyntheticSwitch derives each
  // flag and scene from substrings of the name.
  static const std::vector<std::string_view> names = {
      "--relay-photo-host",
      "--relay-photo-reference-host",
      "--relay-photo-viewer",
      "--relay-photo-reference-viewer",
      "--relay-idle-click-host",
      "--relay-idle-click-reference-host",
      "--relay-idle-click-viewer",
      "--relay-motion-click-host",
      "--relay-motion-click-reference-host",
      "--relay-motion-click-viewer",
      "--relay-click-host",
      "--relay-click-reference-host",
      "--relay-click-viewer",
      "--slow-motion-click-host",
      "--slow-motion-click-reference-host",
      "--slow-motion-click-viewer",
      "--slow-scroll-host",
      "--slow-scroll-reference-host",
      "--slow-test-host",
      "--slow-test-viewer",
      "--session-test-host",
      "--session-test-viewer",
      "--relay-test-host",
      "--relay-test-viewer",
      "--relay-desktop-host",
  };
  return names;
}

SyntheticSwitch ParseSyntheticSwitch(std::string_view name) {
  SyntheticSwitch side;
  side.host = name.ends_with("-host");
  side.relay = name.starts_with("--relay-");
  side.slow = name.starts_with("--slow-");
  // Also matches idle and motion click names, so those runs are click runs as well.
  side.click = Contains(name, "-click-");
  side.idle_click = Contains(name, "-idle-click-");
  side.motion_click = Contains(name, "-motion-click-");
  side.reference = Contains(name, "-reference-");
  side.desktop = name == "--relay-desktop-host";
  SyntheticParameters& test = side.test;
  // Order decides the scene: photo, then scroll, then motion click, then any other click, else
  // mixed. For example, "--relay-idle-click-viewer" has no photo, scroll or motion part and gets
  // kDesktop.
  if (Contains(name, "-photo-")) {
    test.scene = SyntheticScene::kPhoto;
  } else if (Contains(name, "-scroll-")) {
    test.scene = SyntheticScene::kScroll;
    test.periodic_refresh = true;
  } else if (side.motion_click) {
    test.scene = SyntheticScene::kMotionDesktop;
  } else if (side.click) {
    test.scene = SyntheticScene::kDesktop;
  } else {
    test.scene = SyntheticScene::kMixed;
  }
  // The one run that measures the fixed two-update window.
  test.adaptive = name != "--slow-test-host";
  test.real_screen = side.desktop;
  return side;
}

// Click runs are checked first, so "--slow-motion-click-host" gets kTestClicks + 1 rather than the
// slow count of 90. "--relay-photo-host" gets 120 and "--session-test-host" gets 900.
int TargetCount(const SyntheticSwitch& side) {
  if (side.click) return kTestClicks + 1;
  if (side.slow) return 90;
  if (side.relay) return 120;
  return 900;
}

double ClickMedian(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Takes the upper middle for an even count: 4 sorted samples give index 2, the third.
  return samples[samples.size() / 2];
}

double ClickP95(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Takes the ceiling of 95 % of the count, minus one. 20 samples give (1900 + 99) / 100 − 1 = 18;
  // 10 samples give 9, the largest; 1 sample gives 0.
  const std::size_t index = (95 * samples.size() + 99) / 100 - 1;
  return samples[index];
}

std::string SessionReportJson(const SessionReport& r) {
  auto u = [](std::uint64_t value) { return std::to_string(value); };
  std::string json = "{";
  // Adds a comma before every key but the first, detected by the string still being just "{".
  // Values are inserted as raw JSON, so only `error` is quoted, by JsonString.
  auto add = [&json](std::string_view key, const std::string& value) {
    if (json.size() > 1) json += ",";
    json += "\"";
    json += key;
    json += "\":";
    json += value;
  };
  add("tcp_relay_rtt_ms", Number(r.tcp_relay_rtt_ms));
  add("feedback_updates", u(r.feedback_updates));
  add("capture_ms", Number(r.capture_ms));
  add("diff_ms", Number(r.diff_ms));
  add("queue_ms", Number(r.queue_ms));
  add("write_ms", Number(r.write_ms));
  add("paint_ms", Number(r.paint_ms));
  add("ui_ms", Number(r.ui_ms));
  add("painted", u(r.painted));
  add("post_initial_bytes", u(r.post_initial_bytes));
  add("encode_ms", Number(r.encode_ms));
  add("decode_ms", Number(r.decode_ms));
  add("host_button_to_send_mean_ms", Number(r.host_button_to_send_mean_ms));
  add("click_samples", u(r.click_samples_ms.size()));
  add("click_median_ms", Number(ClickMedian(r.click_samples_ms)));
  add("click_p95_ms", Number(ClickP95(r.click_samples_ms)));
  add("ok", r.ok ? "true" : "false");
  add("max_pending_video_bytes", u(r.max_pending_video_bytes));
  add("rebuilt_candidates", u(r.rebuilt_candidates));
  add("cursor_updates", u(r.cursor_updates));
  add("chat_received", u(r.chat_received));
  add("synthetic_only", "true");
  add("sent", u(r.sent));
  add("displayed", u(r.displayed));
  add("inputs_validated_but_not_injected",
      u(r.inputs_validated_but_not_injected));
  add("video_bytes", u(r.video_bytes));
  add("max_frames_in_flight", u(r.max_frames_in_flight));
  add("average_frame_ack_ms", Number(r.average_frame_ack_ms));
  add("seconds", Number(r.seconds));
  add("error", JsonString(r.error));
  return json + "}";
}

// Unlike ViewerRequest, this reads the exchange file once without waiting. An empty or malformed
// file throws "Invalid relay fixture".
bool RejectedWithWrongCode(const std::filesystem::path& exchange) {
  SessionRequest request;
  request.host = false;
  request.synthetic = true;
  request.internet = true;
  request.access_code = kWrongTestAccessCode;
  request.target = ReadExchange(exchange);
  if (!lan::IsRelayId(request.target)) {
    throw std::runtime_error("Invalid relay fixture");
  }
  SessionState state;
  bool rejected = false;
  try {
    // A handshake that returns false or throws std::runtime_error counts as a rejection; other
    // exception types propagate.
    rejected = !ViewerHandshake(request, state, {});
  } catch (const std::runtime_error&) {
    rejected = true;
  }
  return rejected;
}

// `ok` mirrors the rejection, so an accepted wrong code yields a failing report.
std::string RejectReportJson(bool rejected) {
  const char* value = rejected ? "true" : "false";
  return std::string("{\"ok\":") + value +
         ",\"synthetic_only\":true,\"wrong_code_rejected\":" + value + "}";
}

int RunSyntheticSession(std::string_view name,
                        const std::filesystem::path& exchange,
                        const std::filesystem::path& report_path,
                        const SyntheticRunOptions& options) {
  const auto start = SteadyClock::now();
  const SyntheticSwitch side = ParseSyntheticSwitch(name);
  // An explicit target in `options` overrides the count derived from the switch.
  const int target = options.target.value_or(TargetCount(side));
  // Reference runs switch the JPEG codec for the whole run; it is reset before the report is
  // written.
  if (side.reference) UseReferenceJpeg(CreateReferenceJpeg);

  SessionState state;
  SessionEventQueue events;
  state.set_status_hook([&events] { events.StatusChanged(); });
  SessionReport report;

  // Chat on both sides: the test line goes out once chat is allowed.
  Chat::Hooks chat_hooks;
  chat_hooks.notifier = &events;
  chat_hooks.stopping = [&state] { return state.stop_requested.load(); };
  chat_hooks.wake_sender = [&state] { state.WakeAll(); };
  Chat chat(chat_hooks);
  chat.ResetChat();
  state.AddStopHook([&chat] { chat.set_chat_allowed(false); });
  // One set of chat lambdas serves both HostParts and ViewerParts, sending lines as kChatMessage
  // packets on whichever channel the session passes in.
  auto send_chat = [&chat](PacketChannel& channel, int rights) {
    chat.SendChatStep(rights, [&channel](std::span<const std::uint8_t> text) {
      SendPacket(channel, PacketType::kChatMessage, text);
    });
  };
  auto receive_chat = [&chat](std::span<const std::uint8_t> payload) {
    chat.ReceiveChat(payload);
  };
  auto add_chat_line = [&chat](std::string_view line) {
    chat.AppendTranscript(line, /*incoming=*/false);
  };

  // Host parts: the synthetic pointer, input validated but never injected.
  DiscardingInjector injector;
  HostInput host_input(injector);
  state.AddStopHook([&host_input] { host_input.CloseInputGate(); });
  // The real screen's pointer for the desktop run, else the moving arrow.
  std::unique_ptr<PointerSource> pointer_source;
  // A desktop run without a usable screen pointer records the error, which later skips starting
  // the session. The synthetic source is still created so that pointer_sender has a source to
  // read.
  try {
    if (side.desktop) pointer_source = MakePointerSource();
  } catch (const std::exception& e) {
    report.error = e.what();
  }
  if (!pointer_source) pointer_source = MakeSyntheticPointerSource();
  PointerSender pointer_sender(*pointer_source);
  HostParts host_parts;
  host_parts.sample_pointer = [&pointer_sender] {
    auto payload = pointer_sender.BuildPointerUpdate(SteadyClock::now());
    // When BuildPointerUpdate returns nothing, the session gets an empty payload.
    return payload ? std::move(*payload) : std::vector<std::uint8_t>();
  };
  host_parts.inject_input = [&](std::span<const std::uint8_t> payload) {
    // Passes all rights and the stop flag; anything that gets through reaches only the discarding
    // injector.
    host_input.InjectInput(payload, kAllRights, state.stop_requested);
  };
  host_parts.open_input_gate = [&](int rights, bool synthetic) {
    host_input.OpenInputGate(rights, synthetic);
  };
  host_parts.close_input_gate = [&] { host_input.CloseInputGate(); };
  host_parts.send_chat = send_chat;
  host_parts.receive_chat = receive_chat;
  host_parts.add_chat_line = add_chat_line;

  // Viewer parts: the input queue and the remote pointer.
  ViewerInput viewer_input(state, [&state] { state.RequestStop(); });
  RemotePointerStore remote_pointer;
  ViewerParts viewer_parts;
  viewer_parts.take_input = [&viewer_input] {
    return viewer_input.TakeQueuedLocked();
  };
  viewer_parts.connected = [&viewer_input](int rights) {
    viewer_input.Connect(rights);
  };
  viewer_parts.apply_pointer = [&](std::span<const std::uint8_t> payload) {
    remote_pointer.Set(ReadPointerUpdate(payload, remote_pointer.Get()));
  };
  viewer_parts.send_chat = send_chat;
  viewer_parts.receive_chat = receive_chat;
  viewer_parts.add_chat_line = add_chat_line;
  // The program's main window paints what the Viewer shows and forwards
  // its input.
  SessionTestWindow window(state, viewer_input, remote_pointer);

  SessionRequest request;
  std::unique_ptr<SessionThread> thread;
  try {
    if (!report.error.empty()) {
      // The desktop run found no screen.
    } else if (side.host) {
      request.address = "127.0.0.1";
      request.invitation_path = exchange;
      request.synthetic = true;
      request.access_code = kTestAccessCode;
      request.internet = side.relay;
      request.test = side.test;
      HostSessionOptions host_options;
      host_options.make_capturer = [] { return MakeScreenCapturer(); };
      // The Host's invitation path is the exchange file the Viewer side reads. host_options is
      // copied into the thread's lambda, while request, state and parts are captured by reference;
      // they stay alive until the Join below.
      thread = std::make_unique<SessionThread>(
          request, state, &events, [&, host_options] {
            RunHostSession(request, state, host_parts, host_options);
          });
    } else {
      // Waits up to options.exchange_wait for the Host's file. Its errors, like those of the Host
      // start, land in report.error with no thread, so the loop below is skipped.
      request = ViewerRequest(side, exchange, options.exchange_wait);
      thread = std::make_unique<SessionThread>(request, state, &events, [&] {
        RunViewerSession(request, state, viewer_parts, window.display(),
                         &window.notifier());
      });
    }
  } catch (const std::exception& e) {
    report.error = e.what();
  }

  ClickTimer clicks(side, options.clicks);
  std::optional<SteadyClock::time_point> host_done;
  bool chat_queued = false;
  FramePtr shown;
  while (thread && !thread->finished() &&
         SteadyClock::now() - start < options.limit) {
    // Chat is queued once the session allows it, and retried each pass until QueueChat accepts the
    // test text.
    if (!chat_queued && state.chat_allowed) {
      chat.set_chat_allowed(true);
      chat_queued = chat.QueueChat(kTestChatText);
    }
    events.Drain();  // Status and chat notices need no answer here.
    for (const FramePtr& frame : window.Pump(std::chrono::milliseconds(2))) {
      const auto now = SteadyClock::now();
      shown = frame;
      if (side.click) {
        clicks.OnFrame(*frame, now);
      } else {
        // Non-click runs answer every new frame with a centre press, release and release-all.
        // These are the inputs the Host counts as validated but not injected.
        viewer_input.QueueInput(InputAction::kLeftDown, 32768, 32768, 0);
        viewer_input.QueueInput(InputAction::kLeftUp, 32768, 32768, 0);
        viewer_input.QueueInput(InputAction::kReleaseAll, 0, 0, 0);
      }
    }
    if (side.click && shown) {
      // A due click is queued as its press followed at once by a release at the same point.
      if (auto click = clicks.Due(*shown, SteadyClock::now())) {
        viewer_input.QueueInput(click->action, click->x, click->y, 0);
        viewer_input.QueueInput(InputAction::kLeftUp, click->x, click->y, 0);
      }
    }
    if (side.host) {
      // The Host records when it reached its target, then keeps running for options.host_linger
      // before stopping.
      if (!host_done && state.stats.frames_sent >= std::uint64_t(target)) {
        host_done = SteadyClock::now();
      }
      if (host_done && SteadyClock::now() - *host_done >= options.host_linger)
        break;
    } else if (state.stats.frames_decoded >= std::uint64_t(target) &&
               (!side.click ||
                int(clicks.samples().size()) >= options.clicks)) {
      // The Viewer stops once it has displayed `target` frames and, in click runs, holds at least
      // options.clicks latencies.
      break;
    }
  }
  // Stops and joins before the statistics are read, so the session thread is no longer updating
  // them. A thread error is kept only when nothing failed earlier.
  state.RequestStop();
  if (thread) {
    thread->Join();
    if (report.error.empty()) report.error = thread->error();
  }
  FillTotals(state.stats, report);
  report.click_samples_ms = clicks.samples();
  report.seconds =
      std::chrono::duration<double>(SteadyClock::now() - start).count();
  report.ok = Passed(side, state.stats, report, target, options.clicks);
  if (side.reference) UseReferenceJpeg(nullptr);
  WriteReport(report_path, SessionReportJson(report));
  return report.ok ? 0 : 1;
}

}  // namespace solvanexus
