#ifndef SOLVANEXUS_SERVICE_SIGN_IN_LIMITER_H_
#define SOLVANEXUS_SERVICE_SIGN_IN_LIMITER_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace solvanexus::service {

// Failed sign-ins per address and per account name within a sliding window.
// An attempt is reserved (counted as a failure) before the password is
// checked, so concurrent attempts cannot all pass the check; a successful
// sign-in gives its reservation back. Thread-safe.
//
// An attempt is refused while its address has `per_address` failures in the
// window, or while the account name has `per_account` failures in the
// window from other addresses: an address that fails only locks itself out,
// so a customer behind the club's address cannot lock the staff out from
// another address, while guessing one account from many addresses stays
// bounded.
class SignInLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  struct Reservation {
    std::uint64_t ticket;
    std::string address;
    std::string account;
  };

  SignInLimiter(int per_address, int per_account, Clock::duration window);

  // The reservation of one attempt, or nothing when it is refused.
  std::optional<Reservation> Reserve(const std::string& address,
                                     std::string_view account,
                                     Clock::time_point now = Clock::now());
  // The reserved attempt signed in: it no longer counts.
  void Succeeded(const Reservation& reservation);
  // Forgets failures older than the window (for the periodic sweep).
  void Prune(Clock::time_point now = Clock::now());

 private:
  struct Failure {
    Clock::time_point time;
    std::uint64_t ticket;
    std::string address;  // Of the attempt (for the per-account count).
  };
  using Failures = std::deque<Failure>;
  void Trim(Failures& failures, Clock::time_point now) const;
  static void Erase(std::map<std::string, Failures, std::less<>>& table,
                    const std::string& key, std::uint64_t ticket);

  const int per_address_;
  const int per_account_;
  const Clock::duration window_;
  std::mutex mutex_;
  std::uint64_t next_ticket_ = 1;
  std::map<std::string, Failures, std::less<>> by_address_;
  std::map<std::string, Failures, std::less<>> by_account_;
};

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_SIGN_IN_LIMITER_H_
