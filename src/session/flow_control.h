#ifndef SOLVANEXUS_SESSION_FLOW_CONTROL_H_
#define SOLVANEXUS_SESSION_FLOW_CONTROL_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "session/session_state.h"

namespace solvanexus {

// Most video packets in flight; the rings hold one more entry so that an
// unacknowledged entry is never overwritten.
inline constexpr uint32_t kMaxPacketsInFlight = 14;
inline constexpr size_t kFlowRingSize = 15;
inline constexpr uint64_t kInitialFlowWindow = 131'072;
inline constexpr uint64_t kMaxFlowWindow = 1'048'576;
inline constexpr size_t kFrameAckSize = 4;

struct FlowOptions {
  // Extended (Internet or synthetic) session; false for a direct LAN one.
  bool extended = true;
  // The byte window and throughput estimator run (extended sessions).
  bool adaptive = true;
  // The Viewer has confirmed the session (preset in synthetic sessions).
  bool confirmed = false;
  // WaitForRoom gives up after this long, or after `lan_deadline` in a
  // confirmed direct LAN session.
  std::chrono::milliseconds deadline{30'000};
  std::chrono::milliseconds lan_deadline{8'000};
  // WaitForRoom's sleeps between tries: while an echo event waits, else.
  std::chrono::milliseconds echo_poll{8};
  std::chrono::milliseconds poll{33};
};

// A consistent copy of the counters, for diagnostics and tests.
struct FlowSnapshot {
  uint32_t sent = 0;
  uint32_t acked = 0;
  uint64_t bytes_in_flight = 0;
  uint32_t min_ack_ms = 0;
  uint32_t smoothed_ack_ms = 0;
  uint64_t window = kInitialFlowWindow;
  uint64_t bandwidth = 0;
  bool fast = false;
};

// What WaitForRoom ended with.
enum class RoomResult {
  kAdmitted,      // The held-back packet (or the next one) may be sent.
  kEchoAdmitted,  // Only an input echo region may be sent.
  kStopped,       // The session is stopping.
};

// The Host's frame flow control of one streaming session: every video
// packet is acknowledged by a cumulative `FrameAck`, and a new one is sent
// only while the unacknowledged ones leave room. Round-trip times and
// throughput measured from the acknowledgements size a byte window that
// grows by a quarter per update on fast links (131,072 up to 1,048,576
// bytes) and shrinks by a quarter when queueing delay builds up.
//
// Threads: the streaming thread calls Admit, RecordSent and WaitForRoom;
// the control receiver calls OnFrameAck and Confirm; anyone may call
// Snapshot. The counters are guarded by the flow lock; OnFrameAck holds it
// together with the state's `session_lock` (both taken at once, by
// try-lock and back-off, so no lock order is imposed) and wakes every
// waiter of `session_wake`. Time comes from the state's clock.
class FlowControl {
 public:
  FlowControl(SessionState& state, const FlowOptions& options);
  FlowControl(const FlowControl&) = delete;
  FlowControl& operator=(const FlowControl&) = delete;

  // Whether a built packet of `size` bytes may be sent now; `echo` marks a
  // packet that carries only an input echo region.
  bool Admit(uint64_t size, bool echo);

  // Accounts one sent packet of `size` bytes: the next sequence number.
  void RecordSent(uint64_t size);

  // One `FrameAck` payload. Throws "Invalid frame ACK" (not 4 bytes) or
  // "Invalid frame ACK sequence" (not newer than the last one acknowledged,
  // or newer than the last sent).
  void OnFrameAck(std::span<const uint8_t> payload);

  // The Viewer's `SessionConfirm` arrived.
  void Confirm();

  struct WaitHooks {
    // A fresh remote button event waits for its echo and the last capture
    // began at least 8 ms ago. Called with `session_lock` held.
    std::function<bool()> echo_waiting;
    // Sends a due pointer update and the chat queue; called without locks.
    std::function<void()> service;
  };

  // Blocks until a packet of `size` bytes (0 at the top of a capture
  // cycle) is admitted or the session stops. Throws "Viewer frame
  // acknowledgement timed out" at the deadline.
  RoomResult WaitForRoom(uint64_t size, const WaitHooks& hooks = {});

  FlowSnapshot Snapshot() const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  bool AdmitLocked(uint64_t size, bool echo, TimePoint now) const;
  bool StandardRule(uint32_t in_flight, uint64_t size, uint64_t age) const;
  void UpdateThroughput(uint64_t now_ms, uint64_t acked_bytes);
  void UpdateWindow(uint64_t now_ms, uint64_t bytes_in_flight);
  uint64_t AgeLimit() const;
  void Publish();

  SessionState& state_;
  const FlowOptions options_;
  std::atomic<bool> confirmed_;

  mutable std::mutex lock_;  // Guards everything below.
  uint32_t sent_ = 0;
  uint32_t acked_ = 0;
  std::array<int64_t, kFlowRingSize> send_time_ns_{};
  std::array<uint64_t, kFlowRingSize> size_{};
  uint64_t bytes_in_flight_ = 0;
  uint32_t min_ack_ms_ = 0;
  uint32_t smoothed_ack_ms_ = 0;
  uint64_t window_ = kInitialFlowWindow;
  uint64_t next_adjust_ms_ = 0;
  uint64_t interval_start_ms_ = 0;
  uint64_t interval_bytes_ = 0;
  uint64_t bandwidth_ = 0;
  bool fast_ = false;
};

// The Viewer's cumulative acknowledgement word: the receive thread
// publishes each decoded frame's sequence number (replacing one not yet
// sent) and the sender thread takes the newest. Lock-free.
class ViewerAck {
 public:
  // Receive thread: stores `sequence` and wakes the sender.
  void PublishAck(uint32_t sequence, SessionState& state);
  // Sender thread: the sequence to acknowledge, 0 for none.
  uint32_t TakeAck() { return word_.exchange(0); }

 private:
  std::atomic<uint32_t> word_{0};
};

// The `FrameAck` payload for `sequence`.
std::array<uint8_t, kFrameAckSize> FrameAckPayload(uint32_t sequence);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_FLOW_CONTROL_H_
