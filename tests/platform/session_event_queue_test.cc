/*
 * Checks that SessionEventQueue hands out notices in the order they were sent, and that it folds a
 * repeated FrameReady or PointerChanged into the one already pending until a drain takes it.
 * Status and transcript notices are kept each time, with their arguments. WaitAndDrain blocks up
 * to its timeout and wakes when another thread posts a notice.
 */
#include "platform/session_event_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using Event = SessionEvent;

TEST(SessionEventQueueTest, KeepsOrderAndCoalescesFramesAndPointers) {
  SessionEventQueue queue;
  queue.FrameReady();
  queue.StatusChanged();
  queue.FrameReady();
  queue.PointerChanged();
  queue.TranscriptChanged(true, 7);
  queue.PointerChanged();
  queue.StatusChanged();
  // Of the seven calls, the second FrameReady and the second PointerChanged fold into the earlier
  // ones, while both StatusChanged calls are kept.
  EXPECT_EQ(queue.Drain(), (std::vector<SessionNotice>{
                               {Event::kFrameReady},
                               {Event::kStatusChanged},
                               {Event::kPointerChanged},
                               {Event::kTranscriptChanged, true, 7},
                               {Event::kStatusChanged},
                           }));
  // Taken by the drain: the next frame and pointer changes come through.
  queue.FrameReady();
  queue.PointerChanged();
  // This FrameReady folds into the one above, so only two notices come out.
  queue.FrameReady();
  EXPECT_EQ(queue.Drain(), (std::vector<SessionNotice>{
                               {Event::kFrameReady},
                               {Event::kPointerChanged},
                           }));
  EXPECT_TRUE(queue.Drain().empty());
}

TEST(SessionEventQueueTest, WaitAndDrainWakesOnANoticeFromAnotherThread) {
  SessionEventQueue queue;
  // With nothing queued, the wait returns empty once 1 ms has passed.
  EXPECT_TRUE(queue.WaitAndDrain(1ms).empty());
  std::thread ender([&] { queue.SessionEnded(); });
  // The loop retries any wait that returns with nothing, so the test does not depend on when the
  // other thread posts the notice.
  std::vector<SessionNotice> notices;
  while (notices.empty()) notices = queue.WaitAndDrain(10s);
  ender.join();
  EXPECT_EQ(notices, (std::vector<SessionNotice>{{Event::kSessionEnded}}));
}

}  // namespace
}  // namespace solvanexus
