#include "session/session_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace solvanexus {
namespace {

using namespace std::chrono_literals;

TEST(SessionStateTest, PostStatusLogsKeepsTextAndNotifies) {
  std::vector<std::string> logged;
  int notices = 0;
  SessionState state(std::chrono::steady_clock::now,
                     [&](std::string_view text) { logged.emplace_back(text); });
  state.set_status_hook([&] { ++notices; });
  state.PostStatus("Запрос от 10.0.0.2");
  EXPECT_EQ(state.status_text(), "Запрос от 10.0.0.2");
  EXPECT_EQ(logged, std::vector<std::string>{"Запрос от 10.0.0.2"});
  EXPECT_EQ(notices, 1);
}

TEST(SessionStateTest, OnlyAPendingApprovalCanBeDecided) {
  SessionState state;
  EXPECT_TRUE(state.DecideApproval(true, 3));
  EXPECT_EQ(state.approval_state, ApprovalState::kGranted);
  EXPECT_EQ(state.exchange_permissions, 3);
  EXPECT_FALSE(state.DecideApproval(false, 0));
  EXPECT_EQ(state.approval_state, ApprovalState::kGranted);
  EXPECT_EQ(state.exchange_permissions, 3);
}

// Every session thread waiting on the wake-up resumes at one WakeAll; their
// own wait limit is far longer than the test takes.
TEST(SessionStateTest, WakeAllWakesEveryWaiter) {
  SessionState state(std::chrono::steady_clock::now, [](std::string_view) {});
  constexpr int kWaiters = 4;
  int waiting = 0;  // Guarded by session_lock.
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      std::unique_lock lock(state.session_lock);
      ++waiting;
      state.session_wake.wait_for(lock, 30s,
                                  [&] { return state.stop_requested.load(); });
      ++woken;
    });
  }
  // Once the count is full under the lock, every waiter is inside its wait.
  for (bool all = false; !all; std::this_thread::yield()) {
    std::lock_guard lock(state.session_lock);
    all = waiting == kWaiters;
  }
  state.stop_requested = true;
  state.WakeAll();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (woken < kWaiters && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(woken, kWaiters);
  state.session_wake.notify_all();  // Lets a failing run end quickly.
  for (std::thread& waiter : waiters) waiter.join();
}

}  // namespace
}  // namespace solvanexus
