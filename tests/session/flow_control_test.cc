/*
 * Tests FlowControl, the pacing of a streaming session, on a virtual clock: the fixture's
 * SessionState reads now_, so time moves only through Advance. Each test builds a FlowControl with
 * Start and records sends with RecordSent. It feeds acknowledgements through the same four-byte
 * payload FrameAckPayload makes, then checks Admit, Snapshot and WaitForRoom. Sequence numbers
 * count sends from 1, so acknowledging Snapshot().sent covers everything sent so far.
 */
#include "session/flow_control.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "support/errors.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// One streaming session's flow control on a virtual clock.
class FlowTest : public ::testing::Test {
 protected:
  void Start(FlowOptions options) {
    // Replaces any earlier FlowControl, so each Start begins fresh measurements; state_ and its
    // clock carry over.
    flow_ = std::make_unique<FlowControl>(state_, options);
  }
  void Advance(Ms step) { now_ += step; }
  void Send(uint64_t size) { flow_->RecordSent(size); }
  void Ack(uint32_t sequence) {
    // Big-endian: FrameAckPayload(0x01020304) is {1, 2, 3, 4}.
    const auto payload = FrameAckPayload(sequence);
    flow_->OnFrameAck(payload);
  }
  // Sends one packet, lets `delay` pass and acknowledges it.
  void Exchange(uint64_t size, Ms delay) {
    Send(size);
    Advance(delay);
    Ack(flow_->Snapshot().sent);
  }
  // Sends packets of `size` until one is refused; returns how many went.
  uint32_t FillUntilRefused(uint64_t size) {
    uint32_t sent = 0;
    // The bound of 100 stops the loop if nothing is ever refused.
    while (flow_->Admit(size, false) && sent < 100) {
      Send(size);
      ++sent;
    }
    return sent;
  }
  FlowSnapshot Snap() const { return flow_->Snapshot(); }

  std::chrono::steady_clock::time_point now_{1000s};
  SessionState state_{[this] { return now_; }, [](std::string_view) {}};
  std::unique_ptr<FlowControl> flow_;
};

TEST_F(FlowTest, SlowLinkKeepsTheWindowAndCapsALoadedLink) {
  Start({});
  Exchange(1'000, 250ms);  // Starts the throughput interval.
  Exchange(100'000, 250ms);
  Exchange(0, 250ms);  // 100,000 bytes in 500 ms.
  EXPECT_EQ(Snap().bandwidth, 200'000u);
  EXPECT_FALSE(Snap().fast);
  Exchange(138'000, 690ms);  // 200,000 bytes/s again; smoothed 360 ms.
  FlowSnapshot snap = Snap();
  EXPECT_EQ(snap.window, 131'072u);
  EXPECT_EQ(snap.bandwidth, 200'000u);
  EXPECT_EQ(snap.min_ack_ms, 250u);
  // The smoothed time moves a quarter of the way toward each sample: (3 × 250 + 690) / 4 = 360.
  EXPECT_EQ(snap.smoothed_ack_ms, 360u);
  // The cap is (250 + 20) × 200,000 / 1000 = 54,000 bytes.
  Send(50'000);
  // 50,000 bytes in flight plus 4,000 is exactly the 54,000 cap; after another 10,000 bytes, even
  // 1,024 is refused.
  EXPECT_TRUE(flow_->Admit(4'000, false));
  EXPECT_FALSE(flow_->Admit(4'001, false));
  Send(10'000);
  EXPECT_FALSE(flow_->Admit(1'024, false));
}

TEST_F(FlowTest, WindowGrowsOnAFastLinkAndShrinksWhenQueuesBuild) {
  Start({});
  Exchange(600'000, 250ms);
  Exchange(600'000, 250ms);
  // Two packets: the first acknowledgement completes the 500 ms interval
  // (2,400,000 bytes/s) and grows the window; the second, 1 ms later, comes
  // before the next adjustment is due.
  Send(300'000);
  Send(300'000);
  Advance(250ms);
  Ack(3);
  EXPECT_TRUE(Snap().fast);
  // The window grows by a quarter: 131,072 × 1.25 = 163,840.
  EXPECT_EQ(Snap().window, 163'840u);
  Advance(1ms);
  Ack(4);
  EXPECT_EQ(Snap().window, 163'840u);

  std::vector<uint64_t> windows;
  for (int i = 0; i < 11; ++i) {
    Exchange(600'000, 250ms);
    windows.push_back(Snap().window);
  }
  // Each update multiplies by 1.25 and drops fractions (976,562.5 becomes 976,562) until the
  // 1,048,576 ceiling holds.
  EXPECT_EQ(windows, (std::vector<uint64_t>{204'800, 256'000, 320'000, 400'000,
                                            500'000, 625'000, 781'250, 976'562,
                                            1'048'576, 1'048'576, 1'048'576}));
  EXPECT_EQ(Snap().min_ack_ms, 250u);
  // Eight packets and 131,072 bytes in flight still leave room.
  for (int i = 0; i < 8; ++i) Send(16'384);
  // 8 × 16,384 = 131,072 bytes is far below the 1,048,576 window, so a ninth packet fits.
  EXPECT_TRUE(flow_->Admit(1'234, false));
  Advance(250ms);
  Ack(Snap().sent);

  // Acknowledgements 2 s late, at 750,000 bytes/s: a quarter less per update,
  // down to 128 KiB and no further.
  windows.clear();
  for (int i = 0; i < 10; ++i) {
    Exchange(1'500'000, 2000ms);
    windows.push_back(Snap().window);
  }
  // Each step keeps three quarters: 1,048,576 × 0.75 = 786,432, and 139,968 × 0.75 = 104,976 would
  // fall below the 131,072 floor.
  EXPECT_EQ(windows, (std::vector<uint64_t>{786'432, 589'824, 442'368, 331'776,
                                            248'832, 186'624, 139'968, 131'072,
                                            131'072, 131'072}));
  EXPECT_TRUE(Snap().fast);

  // Bring the smoothed time down to exactly 450 ms at a minimum of 250.
  while (Snap().smoothed_ack_ms > 516) Exchange(200'000, 250ms);
  Exchange(200'000, Ms(1800 - 3 * Snap().smoothed_ack_ms));
  ASSERT_EQ(Snap().smoothed_ack_ms, 450u);
  ASSERT_EQ(Snap().min_ack_ms, 250u);
  Send(1'000);
  Send(1'000);
  // With the smoothed time 200 ms above the minimum, three packets are the most allowed in flight.
  EXPECT_TRUE(flow_->Admit(1'000, false));
  Send(1'000);
  EXPECT_FALSE(flow_->Admit(1'000, false));
}

TEST_F(FlowTest, FourteenInFlightIsTheMostEvenOnAFastLink) {
  Start({});
  for (int i = 0; i < 4; ++i) Exchange(600'000, 400ms);
  ASSERT_TRUE(Snap().fast);
  ASSERT_EQ(Snap().min_ack_ms, 400u);
  // Thirteen packets of 1,000 bytes; a fourteenth is admitted only within the window's remaining
  // bytes.
  for (int i = 0; i < 13; ++i) Send(1'000);
  const uint64_t space = Snap().window - Snap().bytes_in_flight;
  EXPECT_FALSE(flow_->Admit(space + 1, false));
  EXPECT_TRUE(flow_->Admit(space, false));
  Send(1'000);
  EXPECT_FALSE(flow_->Admit(1, false));
  EXPECT_FALSE(flow_->Admit(1, true));  // Nor an echo.
  // One cumulative acknowledgement of all fourteen clears every ring entry.
  Advance(400ms);
  Ack(Snap().sent);
  EXPECT_EQ(Snap().bytes_in_flight, 0u);
  EXPECT_TRUE(flow_->Admit(1, false));
}

TEST_F(FlowTest, StandardRuleLimitsPacketsAndBytes) {
  struct Case {
    Ms min_ack;
    bool queued;  // Smoothed time more than 50 ms above the minimum.
    uint32_t most;
  };
  const Case cases[] = {{0ms, false, 2},   {30ms, false, 2}, {150ms, false, 6},
                        {300ms, false, 8}, {150ms, true, 3}, {300ms, true, 3}};
  for (const Case& c : cases) {
    // The queued cases add a sample 300 ms above the minimum, which lifts the smoothed time by 75
    // ms: for 150 ms, (3 × 150 + 450) / 4 = 225.
    Start({.adaptive = false});
    if (c.min_ack > 0ms) Exchange(1'000, c.min_ack);
    if (c.queued) Exchange(1'000, c.min_ack + 300ms);
    EXPECT_EQ(FillUntilRefused(1'000), c.most)
        << c.min_ack.count() << " ms, queued " << c.queued;
  }
  Start({.adaptive = false});
  Exchange(1'000, 300ms);
  // Bytes count as well: 131,071 plus 1 fills the 131,072 limit exactly.
  Send(131'071);
  EXPECT_TRUE(flow_->Admit(1, false));
  EXPECT_FALSE(flow_->Admit(2, false));
  Send(1);
  EXPECT_FALSE(flow_->Admit(1, false));
}

TEST_F(FlowTest, OldPacketsAndDirectLanSessionsHoldBack) {
  Start({.adaptive = false});
  Exchange(1'000, 300ms);  // Age limit 400 ms.
  Send(1'000);
  Advance(399ms);
  // The packet just sent is the only one unacknowledged: at 399 ms of age more is admitted, at 400
  // ms it is not.
  EXPECT_TRUE(flow_->Admit(1'000, false));
  Advance(1ms);
  EXPECT_FALSE(flow_->Admit(1'000, false));

  Start({.extended = false, .adaptive = false});
  // Without the extended profile, two 500,000-byte packets go out with no acknowledgement, and
  // nothing more after them.
  Send(500'000);
  EXPECT_TRUE(flow_->Admit(500'000, false));
  Send(500'000);
  EXPECT_FALSE(flow_->Admit(1, false));
}

TEST_F(FlowTest, EchoPassesAFullStandardWindow) {
  Start({});
  Exchange(1'000, 100ms);
  Send(131'072);
  EXPECT_FALSE(flow_->Admit(1, false));
  // Past the full 131,072-byte window, an echo may still add up to 4,096 bytes.
  EXPECT_TRUE(flow_->Admit(4'096, true));
  EXPECT_FALSE(flow_->Admit(4'097, true));
  Advance(200ms);  // At the age limit.
  EXPECT_FALSE(flow_->Admit(1, true));
}

TEST_F(FlowTest, BadAcknowledgementsEndTheSession) {
  Start({});
  Send(100);
  Send(100);
  // Acknowledges the first of two sends, so only 2 remains a valid sequence.
  Ack(1);
  const std::vector<uint8_t> short_ack{0, 0, 2};
  const std::vector<uint8_t> long_ack{0, 0, 0, 2, 0};
  EXPECT_EQ(testing::ErrorOf([&] { flow_->OnFrameAck(short_ack); }),
            "Invalid frame ACK");
  EXPECT_EQ(testing::ErrorOf([&] { flow_->OnFrameAck(long_ack); }),
            "Invalid frame ACK");
  // Zero, an already acknowledged number, one past the last send, and the largest value are all
  // refused.
  for (uint32_t sequence : {0u, 1u, 3u, 0xFFFFFFFFu}) {
    EXPECT_EQ(testing::ErrorOf([&] { Ack(sequence); }),
              "Invalid frame ACK sequence")
        << sequence;
  }
  Ack(2);
  EXPECT_EQ(Snap().acked, 2u);
  EXPECT_EQ(Snap().bytes_in_flight, 0u);
  // The acknowledgement also clears the session's count of frames awaiting one.
  EXPECT_EQ(state_.stats.frames_awaiting_ack.load(), 0u);
}

TEST_F(FlowTest, WaitForRoomGivesUpAtItsDeadline) {
  struct Case {
    bool extended;
    bool confirmed;
    int seconds;
  };
  for (const Case c :
       {Case{true, true, 30}, Case{false, false, 30}, Case{false, true, 8}}) {
    Start({.extended = c.extended,
           .adaptive = c.extended,
           .confirmed = c.confirmed,
           .poll = 1ms});
    Send(1'000);
    Send(1'000);
    int rounds = 0;
    const FlowControl::WaitHooks hooks{.echo_waiting = nullptr, .service = [&] {
                                         ++rounds;
                                         Advance(1s);
                                       }};
    EXPECT_EQ(testing::ErrorOf([&] { flow_->WaitForRoom(0, hooks); }),
              "Viewer frame acknowledgement timed out");
    EXPECT_EQ(rounds, c.seconds);
  }
}

TEST_F(FlowTest, WaitForRoomWaitsForConfirmationEchoesAndStops) {
  Start({.poll = 1ms});
  EXPECT_EQ(flow_->WaitForRoom(0), RoomResult::kAdmitted);  // Nothing sent.
  Send(1'000);
  int rounds = 0;
  FlowControl::WaitHooks hooks{.echo_waiting = nullptr, .service = [&] {
                                 // Under default options, the packet in flight keeps the wait
                                 // going until Confirm, which is reached on the third round.
                                 if (++rounds == 3) flow_->Confirm();
                               }};
  EXPECT_EQ(flow_->WaitForRoom(1'000, hooks), RoomResult::kAdmitted);
  EXPECT_EQ(rounds, 3);

  Start({.poll = 1ms});
  Exchange(1'000, 10ms);
  Send(1'000);
  // With an echo waiting, the wait returns kEchoAdmitted instead of blocking.
  hooks.echo_waiting = [] { return true; };
  EXPECT_EQ(flow_->WaitForRoom(1'000, hooks), RoomResult::kEchoAdmitted);

  hooks = {.echo_waiting = nullptr,
           .service = [&] { state_.stop_requested = true; }};
  EXPECT_EQ(flow_->WaitForRoom(1'000, hooks), RoomResult::kStopped);
}

TEST(ViewerAckTest, SendsOnlyTheNewestSequence) {
  SessionState state;
  ViewerAck ack;
  // TakeAck gives 0 when nothing is pending and clears what it returns; a newer PublishAck
  // replaces the older one.
  EXPECT_EQ(ack.TakeAck(), 0u);
  ack.PublishAck(5, state);
  ack.PublishAck(7, state);
  EXPECT_EQ(ack.TakeAck(), 7u);
  EXPECT_EQ(ack.TakeAck(), 0u);
  EXPECT_EQ(FrameAckPayload(0x01020304), (std::array<uint8_t, 4>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace solvanexus
