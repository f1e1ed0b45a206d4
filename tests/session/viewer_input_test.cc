/*
 * Checks ViewerInput's queue: when input is accepted, Ctrl+V pushing the clipboard first, and a
 * full queue ending the session. The fixture acts as the ClipboardPush, recording at each push
 * whether input was already queued. It also counts calls to the stop callback. Take drains the
 * queue under session_lock.
 */
#include "session/viewer_input.h"

#include <gtest/gtest.h>

namespace solvanexus {
namespace {

using A = InputAction;
using Events = std::vector<InputEvent>;

class ViewerInputTest : public ::testing::Test, public ClipboardPush {
 protected:
  void PushLocalClipboard() override {
    // HasQueuedLocked expects session_lock to be held, so the push takes it here.
    std::lock_guard lock(state_.session_lock);
    pushes_with_queue_.push_back(input_.HasQueuedLocked());
  }
  Events Take() {
    std::lock_guard lock(state_.session_lock);
    return input_.TakeQueuedLocked();
  }

  SessionState state_{std::chrono::steady_clock::now, [](std::string_view) {}};
  int stops_ = 0;
  std::vector<bool> pushes_with_queue_;
  ViewerInput input_{state_, [this] { ++stops_; }, this};
};

// Input is dropped before Connect, under rights 5, and while a stop is requested. Under rights 3
// with no stop, input queues in order. Disconnect also clears what was already queued, without
// calling stop.
TEST_F(ViewerInputTest, QueuesOnlyInARunningSessionWithControl) {
  input_.QueueInput(A::kLeftDown, 1, 1, 0);
  input_.Connect(5);  // View and chat.
  input_.QueueInput(A::kLeftDown, 1, 1, 0);
  input_.Connect(3);
  state_.stop_requested = true;
  input_.QueueInput(A::kLeftDown, 1, 1, 0);
  EXPECT_TRUE(Take().empty());
  state_.stop_requested = false;
  input_.QueueInput(A::kLeftDown, 1, 1, 0);
  input_.QueueInput(A::kLeftUp, 1, 1, 0);
  input_.QueueInput(A::kReleaseAll, 0, 0, 0);
  EXPECT_EQ(Take(), (Events{{A::kLeftDown, 1, 1, 0},
                            {A::kLeftUp, 1, 1, 0},
                            {A::kReleaseAll, 0, 0, 0}}));
  input_.QueueInput(A::kMouseMove, 1, 1, 0);
  input_.Disconnect();
  input_.QueueInput(A::kMouseMove, 1, 1, 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(stops_, 0);
}

TEST_F(ViewerInputTest, CtrlVPushesTheClipboardBeforeTheKey) {
  input_.Connect(3);
  // Plain V, Ctrl+C and a Ctrl key-up of V push nothing.
  input_.QueueInput(A::kKeyDown, 0, 0, 86);        // V alone.
  input_.QueueInput(A::kKeyDown, 0, 0, 67, true);  // Ctrl+C.
  input_.QueueInput(A::kKeyUp, 0, 0, 86, true);
  EXPECT_TRUE(pushes_with_queue_.empty());
  Take();
  input_.QueueInput(A::kKeyDown, 0, 0, 86, true);
  // The push happened while the queue was still empty, so the clipboard goes out before the key
  // that follows it.
  EXPECT_EQ(pushes_with_queue_, std::vector<bool>{false});
  EXPECT_EQ(Take(), (Events{{A::kKeyDown, 0, 0, 86}}));
}

TEST_F(ViewerInputTest, AQueueHeldBackUntilFullEndsTheSession) {
  input_.Connect(3);
  // The sender takes nothing while a clipboard text goes out.
  for (int i = 0; i < 256; ++i) input_.QueueInput(A::kKeyDown, 0, 0, 65);
  EXPECT_EQ(stops_, 0);
  input_.QueueInput(A::kKeyUp, 0, 0, 65);
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(Take().size(), 256u);
}

}  // namespace
}  // namespace solvanexus
