/*
 * Keeps the state one session shares across threads and carries out its stop. Status text, the
 * published socket and the Internet ID share status_lock_. The approval decision and all wake-ups
 * go through session_lock and session_wake, which the session threads wait on. RequestStop raises
 * its flags before it runs hooks, shuts the socket down and wakes waiters, so every thread it
 * wakes already sees the stop.
 */
#include "session/session_state.h"

#include "base/log.h"

namespace solvanexus {

// A null log sink falls back to the process log, so log_ is always callable.
SessionState::SessionState(Clock clock, LogSink log)
    : clock_(std::move(clock)),
      log_(log ? std::move(log) : LogSink(solvanexus::Log)) {}

void SessionState::PostStatus(std::string_view text) {
  log_(text);
  {
    std::lock_guard lock(status_lock_);
    status_text_ = text;
  }
  // The hook runs after status_lock_ is released, so it may call status_text() without
  // deadlocking.
  if (status_hook_) status_hook_();
}

std::string SessionState::status_text() const {
  std::lock_guard lock(status_lock_);
  return status_text_;
}

bool SessionState::DecideApproval(bool approve, int permissions) {
  {
    std::lock_guard lock(session_lock);
    // Only the first decision counts: a second decision, or one made while nothing is pending,
    // returns false and changes nothing.
    if (approval_state != ApprovalState::kPending) return false;
    exchange_permissions = approve ? permissions : 0;
    approval_state = approve ? ApprovalState::kGranted : ApprovalState::kDenied;
  }
  session_wake.notify_all();
  return true;
}

void SessionState::WakeAll() {
  { std::lock_guard lock(session_lock); }
  session_wake.notify_all();
}

void SessionState::PublishSocket(std::shared_ptr<lan::Socket> socket) {
  std::lock_guard lock(status_lock_);
  active_socket_ = std::move(socket);
  if (active_socket_ && stop_requested) active_socket_->Shutdown();
}

void SessionState::ReleaseSocket() {
  std::lock_guard lock(status_lock_);
  active_socket_.reset();
}

void SessionState::RequestStop() {
  chat_allowed = false;
  stop_ordered = true;
  stop_requested = true;
  viewer_session_active = false;
  host_session_active = false;
  // The hooks run after the flags are set, so anything they wake sees the stop.
  for (const auto& hook : stop_hooks_) hook();
  {
    std::lock_guard lock(status_lock_);
    if (active_socket_) active_socket_->Shutdown();
  }
  WakeAll();
}

void SessionState::AddStopHook(std::function<void()> hook) {
  stop_hooks_.push_back(std::move(hook));
}

void SessionState::set_internet_id(std::string id) {
  std::lock_guard lock(status_lock_);
  internet_id_ = std::move(id);
}

std::string SessionState::internet_id() const {
  std::lock_guard lock(status_lock_);
  return internet_id_;
}

void ResetSessionStats(SessionState& state, SessionRole role) {
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      state.Now().time_since_epoch());
  ResetSessionStats(state.stats, role, static_cast<std::uint64_t>(now.count()));
}

}  // namespace solvanexus
