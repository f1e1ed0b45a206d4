// The Host's control receiver and streaming loop against a hand-driven
// Viewer: raw packets written byte by byte on the Viewer's end of a real TLS
// channel, and what the Host sends read back.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "input/host_input.h"
#include "net/packet.h"
#include "session/control_receiver.h"
#include "session/streaming_loop.h"
#include "session/synthetic_screen.h"
#include "support/channel_pair.h"
#include "support/recording_input_injector.h"
#include "support/wait.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// One Host streaming phase over a loopback channel pair.
struct HostFixture {
  // Members are built in declaration order, not the order of this list, so state, pair and parts
  // already exist when flow and context take references to them. Moving a field below flow or
  // context would hand them an unbuilt object.
  explicit HostFixture(int rights = 7, bool extended = true,
                       bool confirmed = true)
      : pair(testing::OpenChannelPair(Options())),
        flow(state, FlowOptionsFor(extended, confirmed)),
        context{state,
                *pair.host,
                pair.host_socket,
                flow,
                parts,
                rights,
                extended,
                /*synthetic=*/false,
                {confirmed},
                {}} {}

  // The 10 s read timeout puts a limit on how long a blocked read on either end can hold up a
  // test.
  static ChannelOptions Options() {
    ChannelOptions options;
    options.read_timeout = 10s;
    return options;
  }
  // With extended set, adaptive is set too. Both deadlines are 400 ms whatever the session kind,
  // so the tests where no acknowledgement arrives finish in well under a second.
  static FlowOptions FlowOptionsFor(bool extended, bool confirmed) {
    FlowOptions options;
    options.extended = extended;
    options.adaptive = extended;
    options.confirmed = confirmed;
    options.deadline = 400ms;
    options.lan_deadline = 400ms;
    return options;
  }

  // Writes one hand-built packet: type, 4-byte big-endian length, payload.
  void Write(std::uint8_t type, const Bytes& payload = {}) {
    // The size is cut to 32 bits, and the head stores it high byte first. A 7-byte payload of type
    // 5 gives the head {5, 0, 0, 0, 7}.
    const std::uint32_t n = payload.size();
    const Bytes head = {type, std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                        std::uint8_t(n >> 8), std::uint8_t(n)};
    pair.viewer->Send(head, payload);
  }

  // Declared first because flow and context hold references to it. Its log sink drops every line.
  SessionState state{SteadyClock::now, [](std::string_view) {}};
  testing::ChannelPair pair;
  HostParts parts;
  FlowControl flow;
  HostContext context;
};

// Each case starts a fresh, unconfirmed Host. Besides returning the listed error, the receiver
// must request stop, shut down the host socket and close the input gate on its way out.
TEST(ControlReceiverTest, ProtocolViolationsEndTheSession) {
  struct Case {
    const char* name;
    int rights;
    bool extended;
    std::vector<std::pair<std::uint8_t, Bytes>> packets;
    const char* error;
  };
  // 501 empty type-4 packets, written as fast as the channel takes them, trip the input rate
  // check.
  const std::vector<std::pair<std::uint8_t, Bytes>> keepalives(501, {4, {}});
  // Rights 5 is refused input and rights 3 is refused chat, as the expected errors show. "short
  // ack" carries three bytes where the sequence needs four. "ack never sent" acknowledges frame 1
  // before any frame was sent.
  const Case cases[] = {
      {"rate", 7, true, keepalives, "Input rate exceeded"},
      {"short ack", 7, true, {{31, {0, 0, 1}}}, "Invalid frame ACK"},
      {"ack never sent",
       7,
       true,
       {{31, {0, 0, 0, 1}}},
       "Invalid frame ACK sequence"},
      {"confirm twice",
       7,
       true,
       {{44, {}}, {44, {}}},
       "Invalid session confirmation"},
      {"confirm payload", 7, true, {{44, {0}}}, "Invalid session confirmation"},
      {"view only input",
       5,
       true,
       {{5, {2, 0, 0, 0, 0, 0, 0}}},
       "Remote control not permitted"},
      {"lan exchange",
       7,
       false,
       {{44, {}}, {60, {1}}},
       "Exchange requires confirmed Internet session"},
      {"keepalive payload",
       7,
       true,
       {{4, {0}}},
       "Unexpected controller packet"},
      {"unknown type", 7, true, {{99, {}}}, "Unexpected controller packet"},
      {"chat right",
       3,
       true,
       {{42, {0x41}}},
       "Chat not permitted or rate exceeded"},
      {"chat rate", 7, true,
       std::vector<std::pair<std::uint8_t, Bytes>>(11, {42, {0x41}}),
       "Chat not permitted or rate exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts unconfirmed, so a single type-44 packet is a valid first confirmation, and
    // only a second one, or one with a payload, is rejected.
    HostFixture host(c.rights, c.extended, /*confirmed=*/false);
    bool gate_closed = false;
    host.parts.close_input_gate = [&] { gate_closed = true; };
    // The receiver blocks on reads, so it runs on its own thread while this thread writes. Calling
    // get() joins it.
    auto receiver = std::async(
        std::launch::async, [&] { return RunControlReceiver(host.context); });
    for (const auto& [type, payload] : c.packets) host.Write(type, payload);
    EXPECT_EQ(receiver.get(), c.error);
    EXPECT_TRUE(host.state.stop_requested);
    EXPECT_TRUE(host.pair.host_socket->is_shut_down());
    EXPECT_TRUE(gate_closed);
  }
}

TEST(ControlReceiverTest, ClicksConfirmationAndAcknowledgements) {
  HostFixture host(7, true, /*confirmed=*/false);
  int gate_rights = 0;
  host.parts.open_input_gate = [&](int rights, bool) { gate_rights = rights; };
  std::vector<Bytes> injected;
  host.parts.inject_input = [&](std::span<const std::uint8_t> payload) {
    injected.emplace_back(payload.begin(), payload.end());
  };
  // Six 1000-byte frames are recorded as in flight, so acknowledgements 3 and 6 name frames that
  // were really sent, and acking 6 brings bytes_in_flight back to 0.
  for (int i = 0; i < 6; ++i) host.flow.RecordSent(1000);
  auto receiver = std::async(std::launch::async,
                             [&] { return RunControlReceiver(host.context); });
  host.Write(5, {1, 0x12, 0x34, 0x56, 0x78, 0, 0});  // A move: no click.
  // Bytes 0x80, 0x00, 0x40, 0x00 are read big-endian into clicks.position as 0x80004000. Only this
  // event counts as a button event; both events count as input events.
  host.Write(5, {2, 0x80, 0x00, 0x40, 0x00, 0, 0});  // Left down.
  host.Write(44);
  host.Write(31, {0, 0, 0, 3});
  host.Write(31, {0, 0, 0, 6});  // Cumulative: releases 4, 5 and 6.
  host.Write(4);
  // Waits on the flow counters so that the receiver has processed every packet above before the
  // checks run.
  ASSERT_TRUE(
      testing::WaitFor([&] { return host.flow.Snapshot().acked == 6; }, 1s));
  EXPECT_EQ(host.flow.Snapshot().bytes_in_flight, 0u);
  host.Write(31, {0, 0, 0, 6});  // The same value again.
  EXPECT_EQ(receiver.get(), "Invalid frame ACK sequence");
  EXPECT_EQ(injected.size(), 2u);
  EXPECT_EQ(gate_rights, 7);
  EXPECT_TRUE(host.context.confirmed);
  EXPECT_EQ(host.context.clicks.position, 0x80004000u);
  EXPECT_EQ(host.context.clicks.button_events, 1u);
  EXPECT_EQ(host.context.clicks.input_events, 2u);
}

// A separate SessionState with a recording log, and a HostContext built from it by hand, let the
// test check the single line logged when the receive ends.
TEST(ControlReceiverTest, ViewerLostMidPacketEndsWithHeldInputReleased) {
  HostFixture host(7, true, /*confirmed=*/false);
  std::vector<std::string> log;
  SessionState state(SteadyClock::now,
                     [&log](std::string_view line) { log.emplace_back(line); });
  HostContext context{state,     *host.pair.host, host.pair.host_socket,
                      host.flow, host.parts,      7,
                      true,      false,           {false},
                      {}};
  // A real HostInput over a recording injector. A key still held when the gate closes comes out as
  // a release.
  testing::RecordingInputInjector injector;
  HostInput input(injector);
  host.parts.inject_input = [&](std::span<const std::uint8_t> payload) {
    input.InjectInput(payload, 7, state.stop_requested);
  };
  host.parts.open_input_gate = [&](int rights, bool synthetic) {
    input.OpenInputGate(rights, synthetic);
  };
  host.parts.close_input_gate = [&] { input.CloseInputGate(); };
  auto receiver = std::async(std::launch::async,
                             [&] { return RunControlReceiver(context); });
  host.Write(44);
  host.Write(5, {6, 0, 0, 0, 0, 0, 65});  // Key down A.
  // An input event cut off after three of its seven bytes.
  host.pair.viewer->Send(Bytes{5, 0, 0, 0, 7}, Bytes{4, 0, 0});
  // Closing the Viewer's end makes the Host's read of the remaining four bytes fail partway
  // through the packet.
  host.pair.viewer_socket->Shutdown();
  EXPECT_EQ(receiver.get(), "Connection closed or timed out");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "Host receive ended: Connection closed or timed out");
  // The key-up was never sent by the Viewer. It comes from closing the gate while A was down.
  EXPECT_EQ(injector.Take(),
            (std::vector<std::string>{"key down 65", "key up 65"}));
  EXPECT_FALSE(input.gate_open());
}

// Runs the loop on `scene` until it ends; returns its error.
std::future<std::string> StartLoop(HostFixture& host,
                                   std::unique_ptr<ScreenCapturer>& screen,
                                   const StreamingOptions& options = {}) {
  // Host and screen are captured by reference, so the caller must keep both alive until the future
  // is read; options are copied. When the loop throws, shutting the host socket also frees a
  // control receiver that is blocked on a read.
  return std::async(std::launch::async, [&host, &screen, options] {
    try {
      RunStreamingLoop(host.context, screen.get(), options);
      return std::string();
    } catch (const std::exception& e) {
      host.pair.host_socket->Shutdown();
      return std::string(e.what());
    }
  });
}

// With extended off, updates go out as kVideoPatch. Since the Viewer never acknowledges, the loop
// stops after two of them, once the 400 ms deadline passes.
TEST(StreamingLoopTest, ViewerThatNeverAcknowledgesGetsTwoLanUpdates) {
  HostFixture host(7, /*extended=*/false, /*confirmed=*/true);
  auto screen = MakeSyntheticScreen(SyntheticScene::kPhoto, nullptr);
  auto loop = StartLoop(host, screen);
  int updates = 0;
  try {
    // Reads until ReceivePacket throws, which happens once StartLoop's error path shuts down the
    // host socket.
    for (;;) {
      const Packet packet = ReceivePacket(*host.pair.viewer);
      EXPECT_EQ(packet.type, PacketType::kVideoPatch);
      ++updates;
    }
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(loop.get(), "Viewer frame acknowledgement timed out");
  EXPECT_EQ(updates, 2);
}

TEST(StreamingLoopTest, UnconfirmedViewerGetsOneUpdate) {
  HostFixture host(7, /*extended=*/true, /*confirmed=*/false);
  auto screen = MakeSyntheticScreen(SyntheticScene::kPhoto, nullptr);
  auto loop = StartLoop(host, screen);
  const Packet first = ReceivePacket(*host.pair.viewer);
  EXPECT_EQ(first.type, PacketType::kVideoBatch);
  host.Write(31, {0, 0, 0, 1});
  // Acknowledged but not confirmed: nothing more comes.
  RunControlReceiver(host.context);
  EXPECT_EQ(loop.get(), "Viewer frame acknowledgement timed out");
  EXPECT_EQ(host.state.stats.frames_sent, 1u);
}

// The desktop scene never changes after the first batch, so with a 100 ms interval about five
// keepalives fit in 550 ms. The bounds of 4 to 7 leave room for scheduling jitter.
TEST(StreamingLoopTest, StaticScreenSendsOnlyKeepalives) {
  HostFixture host(7, /*extended=*/true, /*confirmed=*/true);
  auto screen = MakeSyntheticScreen(SyntheticScene::kDesktop, nullptr);
  StreamingOptions options;
  options.keepalive_interval = 100ms;
  auto loop = StartLoop(host, screen, options);
  auto receiver = std::async(std::launch::async,
                             [&] { return RunControlReceiver(host.context); });
  EXPECT_EQ(ReceivePacket(*host.pair.viewer).type, PacketType::kVideoBatch);
  host.Write(31, {0, 0, 0, 1});
  const auto start = SteadyClock::now();
  int keepalives = 0;
  while (SteadyClock::now() - start < 550ms) {
    const Packet packet = ReceivePacket(*host.pair.viewer);
    ASSERT_EQ(packet.type, PacketType::kKeepalive);
    EXPECT_TRUE(packet.payload.empty());
    ++keepalives;
  }
  // Stop is requested first so the loop ends cleanly and returns an empty error. The shutdown then
  // frees the receiver's blocked read.
  host.state.RequestStop();
  host.pair.host_socket->Shutdown();
  EXPECT_EQ(loop.get(), "");
  receiver.get();
  EXPECT_GE(keepalives, 4);
  EXPECT_LE(keepalives, 7);
  EXPECT_EQ(host.state.stats.frames_sent, 1u);
}

// Passes captures through to a synthetic screen, noting each preset asked
// for.
class PresetRecorder : public ScreenCapturer {
 public:
  // Capture runs on the loop thread while the test reads presets(), so both paths take mutex_.
  CaptureResult Capture(const CaptureRequest& request) override {
    Note(request.preset);
    return screen_->Capture(request);
  }
  FramePtr CapturePlain(QualityPreset preset) override {
    Note(preset);
    return screen_->CapturePlain(preset);
  }
  // This call has no preset to note, so it is passed straight through.
  std::vector<MoveCandidate> WindowMoves(int width, int height) override {
    return screen_->WindowMoves(width, height);
  }
  // Returns a copy taken under the lock, so the caller never reads presets_ while the loop thread
  // appends to it.
  std::vector<QualityPreset> presets() {
    std::lock_guard lock(mutex_);
    return presets_;
  }

 private:
  void Note(QualityPreset preset) {
    std::lock_guard lock(mutex_);
    presets_.push_back(preset);
  }

  std::unique_ptr<ScreenCapturer> screen_ =
      MakeSyntheticScreen(SyntheticScene::kPhoto, nullptr);
  std::mutex mutex_;
  std::vector<QualityPreset> presets_;
};

TEST(StreamingLoopTest, EveryCaptureReadsTheQualityChoice) {
  // Runs once for the extended path and once for the LAN path, so that both capture paths are
  // shown to read quality_preset.
  for (const bool extended : {true, false}) {
    SCOPED_TRACE(extended ? "extended" : "lan");
    HostFixture host(7, extended, /*confirmed=*/true);
    // Atomic because the loop thread reads it through quality_preset while the test thread changes
    // it.
    std::atomic<QualityPreset> choice{QualityPreset::kSpeed};
    host.parts.quality_preset = [&] { return choice.load(); };
    auto recorder = std::make_unique<PresetRecorder>();
    PresetRecorder& presets = *recorder;
    std::unique_ptr<ScreenCapturer> screen = std::move(recorder);
    auto loop = StartLoop(host, screen);
    auto receiver = std::async(
        std::launch::async, [&] { return RunControlReceiver(host.context); });
    // Takes the next packet, acknowledging updates.
    std::uint8_t updates = 0;
    // Each video packet is acknowledged with the next sequence number, 1, 2, 3 and so on, so the
    // loop keeps sending. Keepalives get no reply.
    const auto next = [&] {
      const PacketType type = ReceivePacket(*host.pair.viewer).type;
      if (type == PacketType::kVideoBatch || type == PacketType::kVideoPatch) {
        // The cap of 50 updates keeps the sequence inside the last byte of the payload, so the
        // upper three bytes can stay zero.
        host.Write(31, {0, 0, 0, ++updates});
      }
    };
    next();
    EXPECT_EQ(presets.presets().front(), QualityPreset::kSpeed);
    choice = QualityPreset::kBalanced;
    while (presets.presets().back() != QualityPreset::kBalanced &&
           updates < 50) {
      next();
    }
    EXPECT_EQ(presets.presets().back(), QualityPreset::kBalanced);
    host.state.RequestStop();
    host.pair.host_socket->Shutdown();
    EXPECT_EQ(loop.get(), "");
    receiver.get();
  }
}

}  // namespace
}  // namespace solvanexus
