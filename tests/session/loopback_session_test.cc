// Whole Host and Viewer sessions against each other in one process, over
// loopback TCP or a relay started by the test, with synthetic screens.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "input/host_input.h"
#include "relay_test_util.h"
#include "session/host_session.h"
#include "session/session_thread.h"
#include "session/viewer_input.h"
#include "session/viewer_session.h"
#include "support/recording_input_injector.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using testing::WaitFor;
using Bytes = std::vector<std::uint8_t>;

// Both sides use the same code, so the handshake admits the Viewer.
constexpr char kCode[] = "ABCD2345";

// One synthetic Host and one synthetic Viewer, each on its session thread.
class LoopbackSession {
 public:
  // Port 0 lets the system choose a free port, which on_listening hands to port_ for the Viewer.
  // The relay flag sets internet on both requests.
  LoopbackSession(SyntheticScene scene, bool relay) {
    host_request_.address = "127.0.0.1";
    host_request_.access_code = kCode;
    host_request_.synthetic = true;
    host_request_.internet = relay;
    host_request_.test.scene = scene;
    host_request_.invitation_path = dir_.path() / "exchange";
    host_options_.handshake.lan_port = 0;
    host_options_.handshake.on_listening = [this](std::uint16_t port) {
      port_.set_value(port);
    };
    // Host input goes through a real HostInput with rights 7, so the test can check that the gate
    // stays shut.
    host_parts_.inject_input = [this](std::span<const std::uint8_t> payload) {
      host_input_.InjectInput(payload, 7, host_state_.stop_requested);
    };
    // The Viewer session drains whatever input_ has queued.
    viewer_parts_.take_input = [this] { return input_.TakeQueuedLocked(); };
    viewer_request_.host = false;
    viewer_request_.synthetic = true;
    viewer_request_.internet = relay;
    viewer_request_.access_code = kCode;
  }

  // The Host starts first, and the Viewer is aimed only once the Host is reachable: by its
  // internet id on a relay, or by the port it reported on the LAN.
  void Start() {
    host_ = std::make_unique<SessionThread>(
        host_request_, host_state_, nullptr, [this] {
          RunHostSession(host_request_, host_state_, host_parts_,
                         host_options_);
        });
    if (viewer_request_.internet) {
      ASSERT_TRUE(WaitFor([&] { return !host_state_.internet_id().empty(); }));
      viewer_request_.target = host_state_.internet_id();
    } else {
      viewer_request_.target = "127.0.0.1";
      viewer_options_.handshake.lan_port = port_.get_future().get();
    }
    viewer_ = std::make_unique<SessionThread>(
        viewer_request_, viewer_state_, nullptr, [this] {
          RunViewerSession(viewer_request_, viewer_state_, viewer_parts_,
                           display_, nullptr, viewer_options_);
        });
  }

  // Waits until `done` holds (checked every 2 ms) or `limit` passes.
  void Stop() {
    // Both sessions are asked to stop before either is joined, so neither join waits on a peer
    // that is still running.
    viewer_state_.RequestStop();
    host_state_.RequestStop();
    viewer_->Join();
    host_->Join();
  }

  // A test that failed before Stop() still ends both sessions, so joining
  // their threads does not wait forever.
  ~LoopbackSession() {
    viewer_state_.RequestStop();
    host_state_.RequestStop();
  }

  testing::TempDir dir_;
  SessionRequest host_request_;
  SessionRequest viewer_request_;
  SessionState host_state_{SteadyClock::now, [](std::string_view) {}};
  SessionState viewer_state_{SteadyClock::now, [](std::string_view) {}};
  HostSessionOptions host_options_;
  ViewerSessionOptions viewer_options_;
  HostParts host_parts_;
  ViewerParts viewer_parts_;
  FrameDisplay display_;
  testing::RecordingInputInjector injector_;
  // Declared after injector_, which it holds by reference.
  HostInput host_input_{injector_};
  // A stop request from the Viewer's input ends the Viewer session.
  ViewerInput input_{viewer_state_, [this] { viewer_state_.RequestStop(); }};
  std::promise<std::uint16_t> port_;
  std::unique_ptr<SessionThread> host_;
  std::unique_ptr<SessionThread> viewer_;
};

TEST(LoopbackSessionTest, LanSessionStreamsAcknowledgesAndCarriesInput) {
  LoopbackSession session(SyntheticScene::kMixed, /*relay=*/false);
  session.Start();
  SessionStats& viewer = session.viewer_state_.stats;
  SessionStats& host = session.host_state_.stats;
  // On timeout, both sessions' errors are printed.
  ASSERT_TRUE(WaitFor([&] { return viewer.frames_decoded >= 5; }))
      << session.viewer_->error() << session.host_->error();
  // A left click at the centre of the 0 to 65535 range.
  session.input_.Connect(7);
  session.input_.QueueInput(InputAction::kLeftDown, 32768, 32768, 0);
  session.input_.QueueInput(InputAction::kLeftUp, 32768, 32768, 0);
  // The canvas grows once in the mixed scene; the Viewer follows.
  ASSERT_TRUE(WaitFor([&] {
    const FramePtr frame = session.display_.Current();
    return frame && frame->width == 1366 && frame->height == 768 &&
           host.inputs_not_injected >= 2;
  }));
  session.Stop();
  EXPECT_EQ(session.host_->error(), "");
  EXPECT_EQ(session.viewer_->error(), "");
  EXPECT_GE(host.frames_sent, viewer.frames_decoded);
  EXPECT_GT(host.frame_to_ack.count, 0u);
  // Acknowledgements keep the number of unacknowledged frames below 15 for the whole run.
  EXPECT_LT(host.max_frames_awaiting_ack, 15u);
  EXPECT_EQ(host.capture_mode, int(CaptureMode::kSynthetic));
  // Synthetic sessions validate input but never open the gate.
  EXPECT_FALSE(session.host_input_.gate_open());
  EXPECT_EQ(session.viewer_state_.status_text(), "Подключено · управление");
}

}  // namespace
}  // namespace solvanexus

namespace solvanexus {
namespace {

// A real Viewer session against a Host written here packet by packet.
class HandDrivenHostTest : public ::testing::Test {
 protected:
  // Runs the Host's handshake, then `host` on the admitted channel, while
  // a Viewer session runs; returns the Viewer's error.
  std::string Run(
      const std::function<void(SecureChannel&, lan::Socket&)>& host) {
    SessionRequest host_request;
    host_request.address = "127.0.0.1";
    host_request.access_code = kCode;
    host_request.synthetic = true;
    SessionState host_state(SteadyClock::now, [](std::string_view) {});
    HandshakeOptions options;
    options.lan_port = 0;
    std::promise<std::uint16_t> port;
    options.on_listening = [&](std::uint16_t p) { port.set_value(p); };
    // The Host side does only the handshake, then hands the admitted channel to the test's script.
    // It then shuts the socket and closes the channel.
    auto host_side = std::async(std::launch::async, [&] {
      auto session = HostHandshake(host_request, host_state, options);
      host(*session->channel, *session->socket);
      session->socket->Shutdown();
      CloseSecureChannel(std::move(session->channel));
    });
    SessionRequest request;
    request.host = false;
    request.synthetic = true;
    request.access_code = kCode;
    request.target = "127.0.0.1";
    ViewerSessionOptions viewer_options;
    viewer_options.handshake.lan_port = port.get_future().get();
    SessionState state(SteadyClock::now, [](std::string_view) {});
    FrameDisplay display;
    SessionThread thread(request, state, nullptr, [&] {
      RunViewerSession(request, state, {}, display, nullptr, viewer_options);
    });
    // The Viewer is joined first. Scripts that drain the socket return only once the Viewer has
    // hung up.
    thread.Join();
    host_side.get();
    // The status shown when the session ends is the fixed prefix followed by the error.
    EXPECT_EQ(state.status_text(),
              std::string(kSessionEndedPrefix) + thread.error());
    EXPECT_TRUE(state.stop_requested);
    return thread.error();
  }

  // The length is given apart from the payload, so a header can announce more bytes than are sent.
  static void Write(SecureChannel& channel, std::uint8_t type,
                    const Bytes& payload, std::uint32_t length) {
    const Bytes head = {type, std::uint8_t(length >> 24),
                        std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                        std::uint8_t(length)};
    channel.Send(head, payload);
  }
};

TEST_F(HandDrivenHostTest, HostLostMidUpdate) {
  EXPECT_EQ(Run([](SecureChannel& channel, lan::Socket&) {
              // The header announces 5000 bytes of type 32, but only 100 arrive before the Host
              // closes.
              Write(channel, 32, Bytes(100, 0), 5000);
            }),
            "Connection closed or timed out");
}

TEST_F(HandDrivenHostTest, TooManyPacketsWithinOneSecond) {
  EXPECT_EQ(Run([](SecureChannel& channel, lan::Socket& socket) {
              // 121 keepalives sent back to back. Draining until the Viewer closes keeps the Host
              // from closing first, which would give a connection error instead.
              for (int i = 0; i < 121; ++i) Write(channel, 4, {}, 0);
              // Wait for the Viewer to hang up.
              std::uint8_t byte;
              while (recv(socket.handle(), &byte, 1, 0) > 0) {
              }
            }),
            "Video rate exceeded");
}

TEST_F(HandDrivenHostTest, ExchangeBeforeTheFirstUpdate) {
  EXPECT_EQ(Run([](SecureChannel& channel, lan::Socket& socket) {
              Write(channel, 42, {0xD0, 0x9F}, 2);  // "П": chat is fine.
              // Chat before the first update is accepted, as the Viewer keeps going. Exchange
              // before the first update is not.
              Write(channel, 60, {1}, 1);
              std::uint8_t byte;
              while (recv(socket.handle(), &byte, 1, 0) > 0) {
              }
            }),
            "Exchange before session");
}

TEST(LoopbackSessionTest, RelayLostMidSessionEndsBothSides) {
  auto relay = std::make_unique<testing::RelayRunner>();
  // Keeps the relay's port in effect for the sessions for the length of the test.
  testing::ScopedRelayPort relay_port(relay->port());
  LoopbackSession session(SyntheticScene::kPhoto, /*relay=*/true);
  session.viewer_parts_.apply_pointer = nullptr;
  session.Start();
  ASSERT_TRUE(
      WaitFor([&] { return session.viewer_state_.stats.frames_decoded >= 3; }));
  const auto lost = SteadyClock::now();
  // Destroying the relay cuts both sessions at once. Both must notice within 2 s.
  relay.reset();
  ASSERT_TRUE(WaitFor(
      [&] { return session.viewer_->finished() && session.host_->finished(); },
      5s));
  EXPECT_LT(SteadyClock::now() - lost, 2s);
  EXPECT_EQ(session.viewer_->error(), "Connection closed or timed out");
  session.Stop();
}

}  // namespace
}  // namespace solvanexus
