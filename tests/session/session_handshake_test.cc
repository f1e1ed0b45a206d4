// Host and Viewer handshakes against each other in one process, over
// loopback TCP or a relay started by the test, with shortened limits.
#include "session/session_handshake.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/invitation.h"
#include "net/packet.h"
#include "relay_test_util.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Differs from the right code only in its last character.
constexpr char kHandshakeCode[] = "ABCD2345";
constexpr char kWrongCode[] = "ABCD2346";
// Compared whole against the error text the Host throws after too many wrong codes.
constexpr char kWrongCodeError[] =
    "Wrong access code or peer authentication failed";

// How one handshake ended.
struct HandshakeOutcome {
  bool admitted = false;
  int rights = 0;
  // -1 stays when nothing is admitted; admitted LAN sessions in these tests report 0.
  int exchange_permissions = -1;
  std::string error;
};

// Runs one handshake and records how it ended. An admitted session's rights and grant are copied,
// then its secure channel is closed and its socket shut down so the peer's side also finishes. A
// thrown runtime_error becomes the error text. A handshake that returns no session leaves admitted
// false with an empty error.
HandshakeOutcome Handshake(
    const std::function<std::optional<AdmittedSession>()>& handshake) {
  HandshakeOutcome outcome;
  try {
    if (auto session = handshake()) {
      outcome.admitted = true;
      outcome.rights = session->rights;
      outcome.exchange_permissions = session->exchange_permissions;
      CloseSecureChannel(std::move(session->channel));
      session->socket->Shutdown();
    }
  } catch (const std::runtime_error& error) {
    outcome.error = error.what();
  }
  return outcome;
}

class SessionHandshakeTest : public ::testing::Test {
 protected:
  // Port 0 asks for any free port; on_listening reports the real one to the promise that JoinLan
  // waits on. The 3 s read time-out keeps a stuck handshake from hanging the test.
  SessionHandshakeTest() {
    options_.lan_port = 0;
    options_.on_listening = [this](std::uint16_t port) {
      port_.set_value(port);
    };
    options_.local_users = std::vector<LocalUser>{};
    options_.channel.read_timeout = 3s;
  }

  // Starts the Host side on its own thread.
  std::future<HandshakeOutcome> StartHost(SessionRequest request) {
    // Kept in a member because the async lambda reads it after StartHost has returned.
    host_request_ = std::move(request);
    // launch::async gives the Host its own thread; the future's get waits for the handshake to
    // finish.
    return std::async(std::launch::async, [this] {
      return Handshake([this] {
        return HostHandshake(host_request_, host_state_, options_);
      });
    });
  }

  // A Viewer of the LAN Host with `code`, after the Host listens.
  HandshakeOutcome JoinLan(const std::string& code) {
    // A shared future, so every JoinLan call in a test can read the same port.
    const std::uint16_t port = port_future_.get();
    SessionRequest request;
    request.host = false;
    request.target = "127.0.0.1";
    request.access_code = code;
    request.synthetic = synthetic_viewer_;
    HandshakeOptions options = options_;
    options.lan_port = port;
    // Each Viewer gets a fresh state whose status text is thrown away.
    SessionState state(SteadyClock::now, [](std::string_view) {});
    return Handshake([&] { return ViewerHandshake(request, state, options); });
  }

  static SessionRequest LanHost(bool synthetic) {
    SessionRequest request;
    request.address = "127.0.0.1";
    request.access_code = kHandshakeCode;
    request.synthetic = synthetic;
    return request;
  }

  std::vector<std::string> statuses_;
  std::mutex statuses_lock_;
  // The status hook runs on the Host thread while the test thread reads statuses_, so both sides
  // take statuses_lock_.
  SessionState host_state_{SteadyClock::now, [this](std::string_view text) {
                             std::lock_guard lock(statuses_lock_);
                             statuses_.emplace_back(text);
                           }};
  HandshakeOptions options_;
  std::promise<std::uint16_t> port_;
  std::shared_future<std::uint16_t> port_future_ = port_.get_future().share();
  SessionRequest host_request_;
  // Copied into each JoinLan request; one test turns it off to reach the owner's prompt.
  bool synthetic_viewer_ = true;
};

// Four wrong codes are each refused while the Host keeps listening. The fifth attempt, with the
// right code, is admitted with rights 7 and grant 0. Each refusal posts kLanRetryStatus once, so
// the count is 4.
TEST_F(SessionHandshakeTest, FifthLanAttemptWithTheRightCodeGetsIn) {
  auto host = StartHost(LanHost(/*synthetic=*/true));
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(JoinLan(kWrongCode).admitted) << i;
  }
  const HandshakeOutcome viewer = JoinLan(kHandshakeCode);
  const HandshakeOutcome host_outcome = host.get();
  EXPECT_TRUE(viewer.admitted) << viewer.error;
  EXPECT_EQ(viewer.rights, 7);
  EXPECT_EQ(viewer.exchange_permissions, 0);
  EXPECT_TRUE(host_outcome.admitted) << host_outcome.error;
  std::lock_guard lock(statuses_lock_);
  EXPECT_EQ(std::count(statuses_.begin(), statuses_.end(), kLanRetryStatus), 4);
}

TEST_F(SessionHandshakeTest, FiveWrongCodesEndTheHost) {
  auto host = StartHost(LanHost(/*synthetic=*/true));
  // The fifth wrong code ends the Host itself; Handshake turns its exception into the error text.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(JoinLan(kWrongCode).admitted);
  EXPECT_EQ(host.get().error, kWrongCodeError);
}

TEST_F(SessionHandshakeTest, CodeExpiresAfterItsLifetime) {
  options_.code_lifetime = 1s;
  // No Viewer ever joins, so get blocks until the 1 s lifetime runs out and the Host throws.
  const HandshakeOutcome host = StartHost(LanHost(true)).get();
  EXPECT_EQ(host.error, "Access code expired");
}

TEST_F(SessionHandshakeTest, InvitationTokenAndPinAdmitALanViewer) {
  testing::TempDir dir;
  SessionRequest request = LanHost(/*synthetic=*/false);
  // Without an access code, the Viewer instead uses the token and certificate pin that the Host
  // writes to the invitation file.
  request.access_code.clear();
  request.invitation_path = dir.path() / "invitation.txt";
  auto host = StartHost(request);
  const std::uint16_t port = port_future_.get();
  // The owner approves as soon as the prompt is up.
  std::thread owner([this] {
    // rfind at position 0 tests only whether the status starts with the prompt text. The owner
    // thread polls until then and approves with permissions 3.
    while (host_state_.status_text().rfind("Запрос от 127.0.0.1", 0) != 0) {
      std::this_thread::sleep_for(5ms);
    }
    host_state_.DecideApproval(true, 3);
  });
  // The invitation is written before the waiting status is posted.
  while (host_state_.status_text() != kLanWaitingStatus) {
    std::this_thread::sleep_for(2ms);
  }
  const Invitation invitation =
      ReadInvitation(testing::ReadFileBytes(dir.path() / "invitation.txt"));
  SessionRequest viewer;
  viewer.host = false;
  viewer.target = invitation.address;
  viewer.certificate_pin = invitation.fingerprint;
  viewer.invitation_token = invitation.token;
  HandshakeOptions options = options_;
  options.lan_port = port;
  SessionState state(SteadyClock::now, [](std::string_view) {});
  const HandshakeOutcome viewer_outcome =
      Handshake([&] { return ViewerHandshake(viewer, state, options); });
  owner.join();
  EXPECT_TRUE(viewer_outcome.admitted) << viewer_outcome.error;
  // A LAN session's grant is empty whatever the owner chose.
  EXPECT_EQ(viewer_outcome.exchange_permissions, 0);
  EXPECT_TRUE(host.get().admitted);
  // The Viewer's own status ends at the secured text.
  EXPECT_EQ(state.status_text(), kViewerSecuredStatus);
}

TEST_F(SessionHandshakeTest, UnansweredPromptDeniesAccess) {
  // A 300 ms decision limit lets the unanswered prompt time out quickly. With neither side
  // synthetic, the Host waits on the owner.
  options_.approval.host_decision = 300ms;
  options_.approval.pending_interval = 50ms;
  synthetic_viewer_ = false;
  auto host = StartHost(LanHost(/*synthetic=*/false));
  const HandshakeOutcome viewer = JoinLan(kHandshakeCode);
  const HandshakeOutcome host_outcome = host.get();
  EXPECT_EQ(viewer.error, "Owner denied access");
  EXPECT_FALSE(host_outcome.admitted);
  // The Host returns no session instead of throwing, so its error stays empty; only the Viewer
  // sees the denial.
  EXPECT_EQ(host_outcome.error, "");
  EXPECT_EQ(host_state_.status_text(), kAccessNotGrantedStatus);
}

// A stop ends the Host within one wait period wherever it waits.
TEST_F(SessionHandshakeTest, StopEndsEveryWait) {
  // The three places the Host can wait: LAN accept, the owner's approval while a Viewer waits, and
  // registration with the relay.
  struct Case {
    const char* name;
    bool internet;
    bool viewer;  // A Viewer gets as far as the owner's prompt.
  };
  for (const Case& c :
       {Case{"accept", false, false}, Case{"approval", false, true},
        Case{"relay wait", true, false}}) {
    SCOPED_TRACE(c.name);
    // Every case starts its own relay and points the relay port at it for this iteration only.
    testing::RelayRunner relay;
    testing::ScopedRelayPort relay_port(relay.port());
    SessionState state(SteadyClock::now, [](std::string_view) {});
    std::promise<std::uint16_t> listening;
    HandshakeOptions options = options_;
    options.on_listening = [&](std::uint16_t port) {
      listening.set_value(port);
    };
    SessionRequest request = LanHost(/*synthetic=*/false);
    request.internet = c.internet;
    auto host = std::async(std::launch::async, [&] {
      return Handshake([&] { return HostHandshake(request, state, options); });
    });
    std::future<HandshakeOutcome> viewer;
    if (c.internet) {
      while (state.internet_id().empty()) std::this_thread::sleep_for(5ms);
    } else {
      // The LAN cases first wait until the Host is listening.
      const std::uint16_t port = listening.get_future().get();
      if (c.viewer) {
        // The port is captured by value; everything else is captured by reference, which holds
        // because the future is read before the iteration ends.
        viewer = std::async(std::launch::async, [&, port] {
          SessionRequest join;
          join.host = false;
          join.target = "127.0.0.1";
          join.access_code = kHandshakeCode;
          HandshakeOptions viewer_options = options;
          viewer_options.lan_port = port;
          SessionState viewer_state(SteadyClock::now, [](std::string_view) {});
          return Handshake([&] {
            return ViewerHandshake(join, viewer_state, viewer_options);
          });
        });
        // kPending means the prompt is up and the Host is waiting for a decision.
        while (state.approval_state != ApprovalState::kPending) {
          std::this_thread::sleep_for(5ms);
        }
      }
    }
    // A short pause lets the Host settle into its wait before the stop arrives.
    std::this_thread::sleep_for(50ms);
    const auto stop = SteadyClock::now();
    state.RequestStop();
    const HandshakeOutcome outcome = host.get();
    EXPECT_LT(SteadyClock::now() - stop, 1s);  // Wait periods are 50 to 100 ms.
    EXPECT_FALSE(outcome.admitted);
    // Only the approval case starts a Viewer, and it must be refused too.
    if (viewer.valid()) {
      EXPECT_FALSE(viewer.get().admitted);
    }
  }
}

TEST_F(SessionHandshakeTest, RelayedSessionWritesTheIdAndAdmits) {
  testing::RelayRunner relay;
  testing::ScopedRelayPort relay_port(relay.port());
  testing::TempDir dir;
  // A synthetic Host that is reached over the relay writes its relay ID to invitation_path.
  SessionRequest request = LanHost(/*synthetic=*/true);
  request.internet = true;
  request.invitation_path = dir.path() / "relay-id.txt";
  auto host = StartHost(request);
  // The ID file is read only after the relay-waiting status is posted.
  while (host_state_.status_text() != kRelayWaitingStatus) {
    std::this_thread::sleep_for(5ms);
  }
  SessionRequest viewer;
  viewer.host = false;
  viewer.internet = true;
  viewer.synthetic = true;
  viewer.access_code = kHandshakeCode;
  // The file holds exactly the ID that the Host state reports, and the Viewer joins with it.
  viewer.target = testing::ReadFileBytes(dir.path() / "relay-id.txt");
  EXPECT_EQ(viewer.target, host_state_.internet_id());
  SessionState state(SteadyClock::now, [](std::string_view) {});
  const HandshakeOutcome viewer_outcome =
      Handshake([&] { return ViewerHandshake(viewer, state, options_); });
  EXPECT_TRUE(viewer_outcome.admitted) << viewer_outcome.error;
  EXPECT_EQ(viewer_outcome.rights, 7);
  EXPECT_TRUE(host.get().admitted);
}

// A public or permanent Internet ID goes to the club service first; the
// Viewer joins the relay ID it answers. A refusal ends the Viewer before it
// reaches the relay (which would answer with a relay error instead).
TEST_F(SessionHandshakeTest, ViewerResolvesAnInternetIdBeforeJoining) {
  testing::RelayRunner relay;
  testing::ScopedRelayPort relay_port(relay.port());
  std::vector<std::string> calls;
  AccountResponse answer;
  HandshakeOptions options = options_;
  // A fake account service records each call as "operation body token" and returns whatever
  // `answer` holds at the time.
  options.account_api = [&](std::string_view operation, std::string body,
                            std::string_view token) {
    calls.push_back(std::string(operation) + " " + body + " " +
                    std::string(token));
    return answer;
  };
  const auto join = [&](const std::string& target, const std::string& token) {
    SessionRequest viewer;
    viewer.host = false;
    viewer.internet = true;
    viewer.synthetic = true;
    viewer.access_code = kHandshakeCode;
    viewer.target = target;
    viewer.account_token = token;
    SessionState state(SteadyClock::now, [](std::string_view) {});
    return Handshake([&] { return ViewerHandshake(viewer, state, options); });
  };
  const std::string token(64, 'a');

  // With a 404 reply, the G ID resolves through the public call and is reported offline. The K ID
  // without a token fails before any call, so only one call is recorded.
  answer = {404, {}};
  EXPECT_EQ(join("G0123456789A", "").error,
            "Computer is offline or has not enabled access");
  EXPECT_EQ(join("K0123456789A", "").error,
            "Sign in to your club account to use a permanent ID");
  EXPECT_EQ(calls, std::vector<std::string>{"public-resolve id=G0123456789A "});

  SessionRequest request = LanHost(/*synthetic=*/true);
  request.internet = true;
  auto host = StartHost(request);
  while (host_state_.status_text() != kRelayWaitingStatus) {
    std::this_thread::sleep_for(5ms);
  }
  // A 200 reply names the Host's relay ID. The signed-in Viewer resolves the K ID through
  // device-resolve with its token, then joins that relay.
  answer = {200, {{"relay", host_state_.internet_id()}}};
  calls.clear();
  const HandshakeOutcome viewer = join("K0123456789A", token);
  EXPECT_TRUE(viewer.admitted) << viewer.error;
  EXPECT_EQ(calls, std::vector<std::string>{"device-resolve id=K0123456789A " +
                                            token});
  EXPECT_TRUE(host.get().admitted);
}

}  // namespace
}  // namespace solvanexus
