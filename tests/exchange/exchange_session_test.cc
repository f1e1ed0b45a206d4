// The exchange inside real Internet sessions: a Host and a Viewer in one
// process, joined by a relay started here, over a synthetic screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "exchange/exchange.h"
#include "exchange_test_util.h"
#include "memory_files.h"
#include "platform/virtual_keys.h"
#include "relay_test_util.h"
#include "session/admission.h"
#include "session/host_session.h"
#include "session/session_thread.h"
#include "session/synthetic_screen.h"
#include "session/viewer_input.h"
#include "session/viewer_session.h"
#include "support/bytes.h"
#include "support/temp_dir.h"
#include "support/test_folders.h"
#include "support/wait.h"

namespace solvanexus {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using testing::FakeClipboard;
using testing::FolderNames;
using testing::WaitFor;

constexpr char kCode[] = "ABCD2345";

ExchangeHooks SessionHooks(SessionState& state, Clipboard* clipboard,
                           FileOperations* files) {
  ExchangeHooks hooks;
  hooks.files = files;
  hooks.stopping = [&state] { return state.stop_requested.load(); };
  hooks.wake_sender = [&state] { state.WakeAll(); };
  hooks.clipboard = clipboard;
  return hooks;
}

// One side's exchange, wired as the program wires it.
struct ExchangeSide {
  // `dir` is also the exchange folder when this side is the Viewer.
  ExchangeSide(SessionState& state, const fs::path& dir,
               FileOperations* files = nullptr)
      : folder(dir),
        engine(SessionHooks(state, &clipboard, files),
               {.exchange_folder = folder.string()}) {
    fs::create_directories(folder);
  }
  fs::path folder;
  FakeClipboard clipboard;
  ExchangeEngine engine;
};

class ExchangeSessionTest : public ::testing::Test {
 protected:
  // Starts both sides; the owner grants `permissions`. Waits until the
  // Viewer has confirmed, its session is active (input is queued from then
  // on; the first frame is counted a moment earlier) and both engines are
  // enabled.
  void Start(int permissions, SyntheticScene scene = SyntheticScene::kDesktop) {
    host_request_.internet = true;
    host_request_.access_code = kCode;
    host_options_.make_capturer = [scene] {
      return MakeSyntheticScreen(scene, [] { return ClickSnapshot{}; });
    };
    host_parts_.exchange = &host_.engine;
    viewer_parts_.exchange = &viewer_.engine;
    host_thread_ = std::make_unique<SessionThread>(
        host_request_, host_state_, nullptr, [this] {
          RunHostSession(host_request_, host_state_, host_parts_,
                         host_options_);
        });
    ASSERT_TRUE(WaitFor([&] { return !host_state_.internet_id().empty(); }));
    viewer_request_.host = false;
    viewer_request_.internet = true;
    viewer_request_.access_code = kCode;
    viewer_request_.target = host_state_.internet_id();
    viewer_thread_ = std::make_unique<SessionThread>(
        viewer_request_, viewer_state_, nullptr, [this] {
          RunViewerSession(viewer_request_, viewer_state_, viewer_parts_,
                           display_);
        });
    // The owner approves once the prompt is up.
    const std::string prompt = ApprovalPrompt(true, "", kAllRights);
    ASSERT_TRUE(WaitFor([&] { return host_state_.status_text() == prompt; }))
        << host_thread_->error();
    host_state_.DecideApproval(true, permissions);
    ASSERT_TRUE(WaitFor([&] {
      return viewer_state_.stats.frames_decoded >= 1 &&
             viewer_state_.viewer_session_active && host_.engine.enabled() &&
             viewer_.engine.enabled();
    })) << viewer_thread_->error()
        << "|" << host_thread_->error() << "|" << viewer_state_.status_text()
        << "|" << host_state_.status_text() << "|"
        << viewer_state_.stats.frames_decoded;
    // The window's first look at the clipboard.
    host_.engine.PushClipboardText();
    viewer_.engine.PushClipboardText();
  }

  // Waits for a status line on `side`.
  bool WaitForStatus(ExchangeSide& side, std::string_view status) {
    return WaitFor([&] { return side.engine.View().status == status; });
  }

  void Stop() {
    viewer_state_.RequestStop();
    host_state_.RequestStop();
    viewer_thread_->Join();
    host_thread_->Join();
  }

  void TearDown() override {
    if (viewer_thread_) Stop();
  }

  testing::RelayRunner relay_;
  testing::ScopedRelayPort relay_port_{relay_.port()};
  std::vector<std::string> host_log_;
  std::mutex host_log_lock_;
  SessionState host_state_{SteadyClock::now, [this](std::string_view line) {
                             std::lock_guard lock(host_log_lock_);
                             host_log_.emplace_back(line);
                           }};
  SessionState viewer_state_{SteadyClock::now, [](std::string_view) {}};
  ExchangeSide host_{host_state_, testing::TestFolder() / "host"};
  // The Viewer's disk, whose writes a test may hold up.
  testing::GatedDisk viewer_disk_;
  ExchangeSide viewer_{viewer_state_, testing::TestFolder() / "viewer",
                       &viewer_disk_};
  SessionRequest host_request_;
  SessionRequest viewer_request_;
  HostSessionOptions host_options_;
  HostParts host_parts_;
  ViewerParts viewer_parts_;
  FrameDisplay display_;
  // What the Viewer types, wired as the program wires it, and each key-down
  // as it reaches the Host, with the Host's clipboard then.
  ExchangeClipboardPush push_{viewer_.engine};
  ViewerInput input_{viewer_state_, [this] { viewer_state_.RequestStop(); },
                     &push_};
  std::mutex arrived_lock_;
  std::vector<std::pair<uint16_t, std::optional<std::u16string>>> arrived_;
  std::unique_ptr<SessionThread> host_thread_;
  std::unique_ptr<SessionThread> viewer_thread_;
};

TEST_F(ExchangeSessionTest, FilesListingsAndClipboardTravel) {
  Start(kExchangeFiles | kExchangeClipboard);
  const std::string name = "Звіт-ґанок.bin";
  const std::string content = testing::RandomText(100'000, 11);
  testing::WriteFileBytes(viewer_.folder / name, content);
  viewer_.engine.Upload((viewer_.folder / name).string(), host_.folder.string(),
                        false);
  ASSERT_TRUE(WaitForStatus(viewer_, "Файл доставлен и проверен."))
      << viewer_.engine.View().status;
  EXPECT_EQ(host_.engine.View().status, "Файл получен. SHA-256 проверен.");
  EXPECT_EQ(testing::ReadFileBytes(host_.folder / name), content);

  // A download of an empty file the other way.
  testing::WriteFileBytes(host_.folder / "empty", "");
  viewer_.engine.Download((host_.folder / "empty").string(),
                          viewer_.folder.string(), false);
  ASSERT_TRUE(WaitForStatus(viewer_, "Файл получен. SHA-256 проверен."));
  EXPECT_TRUE(WaitForStatus(host_, "Файл доставлен и проверен."));
  EXPECT_TRUE(fs::exists(viewer_.folder / "empty"));

  viewer_.engine.RequestRemoteListing(host_.folder.string());
  ASSERT_TRUE(WaitFor(
      [&] { return viewer_.engine.View().remote_entries.size() == 2; }));

  // Clipboard text both ways; the window thread's timer is this loop.
  viewer_.clipboard.Copy(u"с Viewer");
  ASSERT_TRUE(WaitFor([&] {
    viewer_.engine.PushClipboardText();
    host_.engine.PushClipboardText();
    return host_.clipboard.text() == u"с Viewer";
  }));
  host_.clipboard.Copy(u"с Host");
  ASSERT_TRUE(WaitFor([&] {
    host_.engine.PushClipboardText();
    viewer_.engine.PushClipboardText();
    return viewer_.clipboard.text() == u"с Host";
  }));

  Stop();
  EXPECT_EQ(host_thread_->error(), "");
  EXPECT_EQ(viewer_thread_->error(), "");
  for (ExchangeSide* side : {&host_, &viewer_}) {
    EXPECT_EQ(side->engine.View().status, "Обмен недоступен: сеанс завершён.");
    EXPECT_FALSE(side->engine.enabled());
  }
}

// A Ctrl+V typed on the Viewer first pushes the copied text, and the keys
// wait until all of it went out: the Host has the whole text on its
// clipboard when the V arrives.
TEST_F(ExchangeSessionTest, PasteKeysFollowTheClipboardText) {
  viewer_parts_.take_input = [this] { return input_.TakeQueuedLocked(); };
  viewer_parts_.connected = [this](int rights) { input_.Connect(rights); };
  host_parts_.inject_input = [this](std::span<const uint8_t> payload) {
    if (payload[0] != uint8_t(InputAction::kKeyDown)) return;
    host_.engine.PushClipboardText();  // The window's clipboard timer.
    std::lock_guard guard(arrived_lock_);
    arrived_.emplace_back(uint16_t(payload[5] << 8 | payload[6]),
                          host_.clipboard.text());
  };
  Start(kExchangeClipboard);

  // About 400 KB of UTF-8: thirteen chunks.
  const std::u16string text(200'000, u'ж');
  viewer_.clipboard.Copy(text);
  input_.QueueInput(InputAction::kKeyDown, 0, 0, kVkControl);
  input_.QueueInput(InputAction::kKeyDown, 0, 0, kVkV, /*ctrl_held=*/true);
  input_.QueueInput(InputAction::kKeyUp, 0, 0, kVkV);
  input_.QueueInput(InputAction::kKeyUp, 0, 0, kVkControl);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard guard(arrived_lock_);
    return arrived_.size() == 2;
  })) << viewer_thread_->error();
  std::lock_guard guard(arrived_lock_);
  EXPECT_EQ(arrived_[0].first, kVkControl);
  EXPECT_EQ(arrived_[1].first, kVkV);
  EXPECT_TRUE(arrived_[1].second == text);
}

TEST_F(ExchangeSessionTest, SessionEndDeletesTheTemporaryFile) {
  Start(kExchangeFiles);
  testing::WriteFileBytes(viewer_.folder / "big",
                          testing::RandomText(2'000'000, 12));
  viewer_.engine.Upload((viewer_.folder / "big").string(),
                        host_.folder.string(), false);
  ASSERT_TRUE(WaitFor([&] { return host_.engine.View().incoming.done > 0; }));
  EXPECT_EQ(FolderNames(host_.folder).size(), 1u);
  Stop();
  EXPECT_TRUE(FolderNames(host_.folder).empty());
}

// In a real session the Host reaches only the Viewer's exchange folder;
// what it asks for outside is refused and the session goes on.
TEST_F(ExchangeSessionTest, HostStaysInsideTheViewersExchangeFolder) {
  Start(kExchangeFiles);
  const fs::path outside = testing::TestFolder() / "outside";
  fs::create_directories(outside);
  testing::WriteFileBytes(outside / "secret", "s");
  fs::create_directory_symlink(outside, viewer_.folder / "escape");
  testing::WriteFileBytes(host_.folder / "up", "u");
  constexpr char kRefused[] = "Обмен: Path outside the exchange folder";
  host_.engine.RequestRemoteListing((viewer_.folder / "escape").string());
  ASSERT_TRUE(WaitForStatus(host_, kRefused)) << host_.engine.View().status;
  host_.engine.SetExchangeStatus("");
  host_.engine.Download((viewer_.folder / ".." / "outside" / "secret").string(),
                        host_.folder.string(), false);
  ASSERT_TRUE(WaitForStatus(host_, kRefused)) << host_.engine.View().status;
  host_.engine.SetExchangeStatus("");
  host_.engine.Upload((host_.folder / "up").string(), outside.string(), false);
  ASSERT_TRUE(WaitForStatus(host_, kRefused)) << host_.engine.View().status;
  EXPECT_THAT(FolderNames(outside), ::testing::ElementsAre("secret"));
  EXPECT_THAT(FolderNames(host_.folder), ::testing::ElementsAre("up"));

  host_.engine.Upload((host_.folder / "up").string(), viewer_.folder.string(),
                      false);
  ASSERT_TRUE(WaitForStatus(host_, "Файл доставлен и проверен."));
  EXPECT_EQ(testing::ReadFileBytes(viewer_.folder / "up"), "u");
  Stop();
  EXPECT_EQ(host_thread_->error(), "");
  EXPECT_EQ(viewer_thread_->error(), "");
}

// A Viewer whose disk stands still while a download arrives goes on
// acknowledging the Host's screen updates: the file data waits on the file
// worker, not on the thread that receives the updates. Once the disk moves
// the file arrives whole.
TEST_F(ExchangeSessionTest, StuckDiskDoesNotHoldFrameAcknowledgements) {
  std::mutex gate_lock;
  std::condition_variable gate_wake;
  bool open = false;
  std::atomic<int> waiting = 0;
  viewer_disk_.before_write = [&] {
    std::unique_lock lock(gate_lock);
    ++waiting;
    gate_wake.wait(lock, [&] { return open; });
  };
  Start(kExchangeFiles, SyntheticScene::kMotionDesktop);
  const std::string content = testing::RandomText(1'000'000, 13);
  testing::WriteFileBytes(host_.folder / "d.bin", content);
  viewer_.engine.Download((host_.folder / "d.bin").string(),
                          viewer_.folder.string(), false);
  ASSERT_TRUE(WaitFor([&] { return waiting > 0; }));
  const uint64_t acks = host_state_.stats.frame_to_ack.count;
  EXPECT_TRUE(WaitFor(
      [&] { return host_state_.stats.frame_to_ack.count >= acks + 10; }));
  EXPECT_EQ(waiting, 1);  // The disk has not moved meanwhile.
  {
    std::lock_guard lock(gate_lock);
    open = true;
  }
  gate_wake.notify_all();
  ASSERT_TRUE(WaitForStatus(viewer_, "Файл получен. SHA-256 проверен."))
      << viewer_.engine.View().status;
  EXPECT_EQ(testing::ReadFileBytes(viewer_.folder / "d.bin"), content);
  Stop();
  EXPECT_EQ(viewer_thread_->error(), "");
}

TEST_F(ExchangeSessionTest, MissingPermissionEndsTheSession) {
  Start(kExchangeFiles);
  // A Viewer that sends clipboard text although the owner did not allow it.
  viewer_.engine.QueueExchangeMessage(
      WriteClipboardChunk(1, 0, std::vector<uint8_t>{'x'}));
  ASSERT_TRUE(WaitFor(
      [&] { return host_thread_->finished() && viewer_thread_->finished(); }));
  std::lock_guard lock(host_log_lock_);
  EXPECT_THAT(
      host_log_,
      ::testing::Contains("Host receive ended: Clipboard permission denied"));
  EXPECT_EQ(viewer_thread_->error(), "Connection closed or timed out");
}

}  // namespace
}  // namespace solvanexus
