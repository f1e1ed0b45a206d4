/*
 * Flow control for the Host's video packets. RecordSent gives each packet the next sequence number
 * and stores its time and size in 15-slot rings. OnFrameAck retires every packet up to the
 * acknowledged sequence and updates the round-trip estimates. Admit and WaitForRoom read those
 * counters, under lock_, to decide whether another packet may go.
 */
#include "session/flow_control.h"

#include <algorithm>
#include <stdexcept>

#include "base/byte_order.h"

namespace solvanexus {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr uint64_t kEchoMaxSize = 4096;
constexpr uint64_t kStandardWindow = 131'072;
constexpr uint32_t kMaxAckMs = 30'000;

uint64_t ToMs(std::chrono::steady_clock::time_point time) {
  return duration_cast<milliseconds>(time.time_since_epoch()).count();
}

int64_t ToNs(std::chrono::steady_clock::time_point time) {
  return duration_cast<nanoseconds>(time.time_since_epoch()).count();
}

}  // namespace

FlowControl::FlowControl(SessionState& state, const FlowOptions& options)
    : state_(state), options_(options), confirmed_(options.confirmed) {}

// Longest time the oldest unacknowledged packet may wait. It is 120 ms while the fastest round
// trip is at most 20 ms (or unmeasured), that round trip plus 100 up to 500 (80 gives 180), and
// 600 beyond that.
uint64_t FlowControl::AgeLimit() const {
  if (min_ack_ms_ <= 20) return 120;
  if (min_ack_ms_ <= 500) return min_ack_ms_ + 100;
  return 600;
}

bool FlowControl::Admit(uint64_t size, bool echo) {
  const TimePoint now = state_.Now();
  std::lock_guard lock(lock_);
  return AdmitLocked(size, echo, now);
}

bool FlowControl::AdmitLocked(uint64_t size, bool echo, TimePoint now) const {
  const uint32_t in_flight = sent_ - acked_;
  if (!options_.extended) return in_flight <= 1;
  uint64_t age = 0;
  // The oldest unacknowledged packet is number acked_ + 1. Its slot still holds its send time
  // while fewer than 15 packets are in flight.
  if (in_flight > 0) {
    const int64_t oldest = send_time_ns_[(acked_ + 1) % kFlowRingSize];
    age = static_cast<uint64_t>(std::max<int64_t>(ToNs(now) - oldest, 0)) /
          1'000'000;
  }
  const uint64_t bytes = bytes_in_flight_;
  // Echo shortcut: a packet of at most 4096 bytes that carries only an input echo may exceed the
  // window by up to 4096 bytes. It still needs fewer than 14 packets in flight and a fresh oldest
  // packet.
  if (options_.adaptive && echo && size <= kEchoMaxSize &&
      in_flight < kMaxPacketsInFlight &&
      window_ + kEchoMaxSize >= bytes + size && age < AgeLimit()) {
    return true;
  }
  if (!options_.adaptive) return StandardRule(in_flight, size, age);

  const uint64_t m = min_ack_ms_;
  const uint64_t t = smoothed_ack_ms_;
  // Queueing delay on a link of known throughput: keep no more in flight
  // than about one round trip's worth of it.
  if (in_flight > 0 && bandwidth_ > 0 &&
      t > m + std::max<uint64_t>(35, m / 5)) {
    // Example: a fastest round trip of 40 ms at 2,000,000 bytes/s gives (40 + 20) × 2,000,000 /
    // 1000 = 120,000 bytes, which is inside the 16,384 to 131,072 clamp.
    const uint64_t cap = std::clamp<uint64_t>(
        (std::min<uint64_t>(m, 1000) + 20) * bandwidth_ / 1000, 16'384,
        kStandardWindow);
    if (bytes >= cap || cap - bytes < size) return false;
  }
  if (!fast_) return StandardRule(in_flight, size, age);
  if (in_flight == 0) return true;
  // The packet limit grows with the round trip: 40 ms gives 40 / 32 + 2 = 3, and 400 ms or more
  // gives 14.
  const uint64_t limit = std::min<uint64_t>(
      kMaxPacketsInFlight, std::min<uint64_t>(m, 400) / 32 + 2);
  if (age < AgeLimit() && in_flight < limit && bytes < window_ &&
      (t <= m + std::max<uint64_t>(65, m / 3) || in_flight < 3)) {
    return window_ - bytes >= size;
  }
  return false;
}

bool FlowControl::StandardRule(uint32_t in_flight, uint64_t size,
                               uint64_t age) const {
  if (in_flight == 0) return true;
  const uint64_t m = min_ack_ms_;
  const uint64_t t = smoothed_ack_ms_;
  // The limit is 2 before any measurement, otherwise m / 33 + 2 up to 8 (100 ms gives 5). From 66
  // ms upward it falls to 3 once the smoothed time exceeds the fastest by more than 50 ms.
  uint64_t limit = 2;
  if (m == 0) {
    limit = 2;
  } else if (m < 66) {
    limit = m / 33 + 2;
  } else if (t > m + 50) {
    limit = 3;
  } else {
    limit = m < 198 ? m / 33 + 2 : 8;
  }
  if (in_flight >= limit || age >= AgeLimit() ||
      bytes_in_flight_ >= kStandardWindow) {
    return false;
  }
  return size <= kStandardWindow - bytes_in_flight_;
}

void FlowControl::RecordSent(uint64_t size) {
  const int64_t now = ToNs(state_.Now());
  std::lock_guard lock(lock_);
  ++sent_;
  send_time_ns_[sent_ % kFlowRingSize] = now;
  size_[sent_ % kFlowRingSize] = size;
  bytes_in_flight_ += size;
  Publish();
}

void FlowControl::OnFrameAck(std::span<const uint8_t> payload) {
  if (payload.size() != kFrameAckSize) {
    throw std::runtime_error("Invalid frame ACK");
  }
  const uint32_t sequence = LoadBigEndian32(payload.data());
  const TimePoint now = state_.Now();
  {
    // Holding session_lock as well means WaitForRoom cannot miss the notify below, because it
    // checks and then waits under that same lock.
    std::scoped_lock lock(lock_, state_.session_lock);
    // Unsigned differences keep the check right across wrap-around.
    if (sequence - acked_ == 0 || sequence - acked_ > sent_ - acked_) {
      throw std::runtime_error("Invalid frame ACK sequence");
    }
    const int64_t elapsed_ns = std::max<int64_t>(
        ToNs(now) - send_time_ns_[sequence % kFlowRingSize], 0);
    // The minimum is stored as at least 1, so that 0 keeps meaning no measurement. The smoothed
    // value gives each new sample a quarter weight: 100 then 60 gives 90.
    const auto ack_ms = static_cast<uint32_t>(
        std::min<int64_t>(elapsed_ns / 1'000'000, kMaxAckMs));
    if (min_ack_ms_ == 0 || min_ack_ms_ > ack_ms) {
      min_ack_ms_ = std::max<uint32_t>(ack_ms, 1);
    }
    smoothed_ack_ms_ =
        smoothed_ack_ms_ == 0 ? ack_ms : (ack_ms + 3 * smoothed_ack_ms_) / 4;
    uint64_t acked_bytes = 0;
    for (uint32_t s = acked_ + 1; s != sequence + 1; ++s) {
      acked_bytes += size_[s % kFlowRingSize];
    }
    if (options_.adaptive) {
      const uint64_t now_ms = ToMs(now);
      UpdateThroughput(now_ms, acked_bytes);
      // This runs before bytes_in_flight_ drops, so the window decision sees the load that was
      // outstanding when the acknowledgement arrived.
      UpdateWindow(now_ms, bytes_in_flight_);
    }
    bytes_in_flight_ -= acked_bytes;
    acked_ = sequence;
    Publish();
    RecordTiming(state_.stats.frame_to_ack,
                 static_cast<uint64_t>(elapsed_ns / 1000));
  }
  state_.session_wake.notify_all();
}

void FlowControl::UpdateThroughput(uint64_t now_ms, uint64_t acked_bytes) {
  if (interval_start_ms_ == 0) {
    // The first acknowledgement only starts the interval.
    interval_start_ms_ = now_ms;
    return;
  }
  interval_bytes_ += acked_bytes;
  const uint64_t m = min_ack_ms_;
  const uint64_t elapsed = now_ms - interval_start_ms_;
  if (elapsed < std::max<uint64_t>(400, 2 * std::min<uint64_t>(m, 1000))) {
    return;
  }
  const uint64_t threshold = std::clamp<uint64_t>(
      72'089'600 / std::max<uint64_t>(m, 1), 320'000, 1'200'000);
  // An interval longer than 3 s reports no bandwidth. That leaves fast mode and resets the window.
  bandwidth_ = elapsed > 3000 ? 0 : interval_bytes_ * 1000 / elapsed;
  interval_start_ms_ = now_ms;
  interval_bytes_ = 0;
  fast_ = bandwidth_ >= threshold;
  if (!fast_) window_ = kInitialFlowWindow;
}

void FlowControl::UpdateWindow(uint64_t now_ms, uint64_t bytes_in_flight) {
  const uint64_t m = min_ack_ms_;
  const uint64_t t = smoothed_ack_ms_;
  if (!fast_ || m == 0 || now_ms < next_adjust_ms_) return;
  const uint64_t k = m / 5 >= 25 ? m / 5 : 24;
  if (t > m + 2 * k) {
    // Queueing delay has built up: shrink, never below 128 KiB.
    window_ = 3 * window_ > 524'291 ? 3 * window_ / 4 : kInitialFlowWindow;
  } else if (t > m + k) {
    return;
  } else {
    if (bytes_in_flight < window_ / 2) return;  // The window is not used.
    window_ = std::min(window_ + window_ / 4, kMaxFlowWindow);
  }
  next_adjust_ms_ = now_ms + std::clamp<uint64_t>(m, 50, 1000);
}

void FlowControl::Publish() {
  state_.stats.frames_awaiting_ack.store(sent_ - acked_);
  state_.stats.bytes_awaiting_ack.store(bytes_in_flight_);
}

void FlowControl::Confirm() {
  confirmed_.store(true);
  state_.WakeAll();
}

RoomResult FlowControl::WaitForRoom(uint64_t size, const WaitHooks& hooks) {
  // The deadline is fixed on entry and is not extended while packets keep being acknowledged.
  const bool lan_confirmed = !options_.extended && confirmed_.load();
  const TimePoint deadline =
      state_.Now() +
      (lan_confirmed ? options_.lan_deadline : options_.deadline);
  std::unique_lock session(state_.session_lock);
  while (!state_.stop_requested.load()) {
    const TimePoint now = state_.Now();
    {
      std::lock_guard lock(lock_);
      // Before confirmation, only the first packet of the session can be admitted here.
      if ((confirmed_.load() || sent_ == 0) && AdmitLocked(size, false, now)) {
        return RoomResult::kAdmitted;
      }
    }
    const bool echo = hooks.echo_waiting && hooks.echo_waiting();
    if (echo) {
      std::lock_guard lock(lock_);
      if (AdmitLocked(1, true, now)) return RoomResult::kEchoAdmitted;
    }
    if (now >= deadline) {
      throw std::runtime_error("Viewer frame acknowledgement timed out");
    }
    if (hooks.service) {
      // The hook sends on the channel, so session_lock is released around it. The stop flag is
      // checked again because it may have been raised meanwhile.
      session.unlock();
      hooks.service();
      session.lock();
      if (state_.stop_requested.load()) break;
    }
    state_.session_wake.wait_for(session,
                                 echo ? options_.echo_poll : options_.poll);
  }
  return RoomResult::kStopped;
}

FlowSnapshot FlowControl::Snapshot() const {
  std::lock_guard lock(lock_);
  return {sent_,
          acked_,
          bytes_in_flight_,
          min_ack_ms_,
          smoothed_ack_ms_,
          window_,
          bandwidth_,
          fast_};
}

void ViewerAck::PublishAck(uint32_t sequence, SessionState& state) {
  // This overwrites a sequence not yet taken. Because acknowledgements are cumulative, sending the
  // newest one covers the earlier frames.
  word_.store(sequence);
  state.WakeAll();
}

std::array<uint8_t, kFrameAckSize> FrameAckPayload(uint32_t sequence) {
  std::array<uint8_t, kFrameAckSize> payload;
  StoreBigEndian32(payload.data(), sequence);
  return payload;
}

}  // namespace solvanexus
