#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "input/host_input.h"
#include "input/input_event.h"
#include "session/flow_control.h"
#include "session/viewer_input.h"
#include "support/recording_input_injector.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;

// Streaming, acknowledgements, Host input and Viewer input race each other
// and a stop. Waits use no time-out worth mentioning, so only the wake-ups
// of acknowledgements and of the stop let the threads end.
TEST(SessionRaceTest, CountersStayConsistentAndStopWakesEveryWaiter) {
  constexpr uint64_t kSize = 10'000;
  constexpr uint32_t kRacePackets = 2'000;
  SessionState state(std::chrono::steady_clock::now, [](std::string_view) {});
  FlowControl flow(state, {.confirmed = true, .deadline = 1h, .poll = 1h});
  testing::RecordingInputInjector injector;
  HostInput host_input(injector);
  host_input.OpenInputGate(7, false);
  ViewerInput viewer_input(state, [] {});
  viewer_input.Connect(7);
  std::atomic<bool> acks_on{true};
  std::atomic<uint64_t> viewer_sent{0};

  std::thread streaming([&] {
    while (flow.WaitForRoom(kSize) != RoomResult::kStopped) {
      flow.RecordSent(kSize);
    }
  });
  std::thread receiver([&] {
    uint32_t key = 0;
    while (acks_on) {
      const FlowSnapshot snap = flow.Snapshot();
      if (snap.sent > snap.acked) flow.OnFrameAck(FrameAckPayload(snap.sent));
      const auto event = WriteInputEvent(
          {key % 2 ? InputAction::kKeyUp : InputAction::kKeyDown, 0, 0,
           static_cast<uint16_t>(65 + key / 2 % 4)});
      host_input.InjectInput(event, 7, state.stop_requested);
      ++key;
    }
  });
  std::thread viewer_sender([&] {
    std::unique_lock lock(state.session_lock);
    while (!state.stop_requested) {
      state.session_wake.wait(lock, [&] {
        return state.stop_requested || viewer_input.HasQueuedLocked();
      });
      viewer_sent += viewer_input.TakeQueuedLocked().size();
    }
  });
  std::thread window([&] {
    for (uint16_t i = 0; !state.stop_requested; ++i) {
      viewer_input.QueueInput(
          i % 3 ? InputAction::kMouseMove : InputAction::kLeftDown, i, i, 0);
    }
  });

  // The stop comes only once the Viewer's sender has taken input, however
  // late a loaded machine schedules the window and sender threads.
  while (flow.Snapshot().acked < kRacePackets || viewer_sent == 0) {
    std::this_thread::yield();
  }
  acks_on = false;
  receiver.join();
  // Without acknowledgements the stream fills its window and waits.
  {
    std::unique_lock lock(state.session_lock);
    state.stop_requested = true;
  }
  host_input.CloseInputGate();
  state.WakeAll();
  streaming.join();
  viewer_sender.join();
  window.join();

  const FlowSnapshot snap = flow.Snapshot();
  EXPECT_GE(snap.acked, kRacePackets);
  EXPECT_LE(snap.sent - snap.acked, kMaxPacketsInFlight);
  EXPECT_EQ(snap.bytes_in_flight, (snap.sent - snap.acked) * kSize);
  EXPECT_EQ(state.stats.frames_awaiting_ack.load(), snap.sent - snap.acked);
  EXPECT_EQ(state.stats.bytes_awaiting_ack.load(), snap.bytes_in_flight);
  EXPECT_GT(viewer_sent.load(), 0u);
  // Every key the Host pressed was released by the end.
  std::set<std::string> held;
  for (const std::string& line : injector.Take()) {
    if (line.starts_with("key down ")) held.insert(line.substr(9));
    if (line.starts_with("key up ")) held.erase(line.substr(7));
  }
  EXPECT_TRUE(held.empty());
}

}  // namespace
}  // namespace solvanexus
