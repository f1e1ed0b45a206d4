#include "session/session_state.h"

#include "base/log.h"

namespace solvanexus {

SessionState::SessionState(Clock clock, LogSink log)
    : clock_(std::move(clock)), log_(log ? std::move(log) : LogSink(Log)) {}

void SessionState::PostStatus(std::string_view text) {
  log_(text);
  {
    std::lock_guard lock(status_lock_);
    status_text_ = text;
  }
  if (status_hook_) status_hook_();
}

std::string SessionState::status_text() const {
  std::lock_guard lock(status_lock_);
  return status_text_;
}

bool SessionState::DecideApproval(bool approve, int permissions) {
  {
    std::lock_guard lock(session_lock);
    if (approval_state != kApprovalPending) return false;
    exchange_permissions = approve ? permissions : 0;
    approval_state = approve ? kApprovalGranted : kApprovalDenied;
  }
  session_wake.notify_all();
  return true;
}

void SessionState::WakeAll() {
  { std::lock_guard lock(session_lock); }
  session_wake.notify_all();
}

void ResetSessionStats(SessionState& state, SessionRole role) {
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      state.Now().time_since_epoch());
  ResetSessionStats(state.stats, role, static_cast<std::uint64_t>(now.count()));
}

}  // namespace solvanexus
