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

// What a sign-in limiter allows; see SignInLimiter.
struct SignInLimits {
  int per_address = 10;
  int per_account = 10;
  std::chrono::seconds window{15 * 60};
};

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
// bounded. Each store gives the limiter that fits it
// (ServiceStore::MakeSignInLimiter): one process keeps the failures in
// memory, instances sharing a database keep them there.
class SignInLimiter {
 public:
  struct Reservation {
    std::uint64_t ticket;
    std::string address;
    std::string account;
  };

  virtual ~SignInLimiter() = default;
  // The reservation of one attempt, or nothing when it is refused.
  virtual std::optional<Reservation> Reserve(const std::string& address,
                                             std::string_view account) = 0;
  // The reserved attempt signed in: it no longer counts.
  virtual void Succeeded(const Reservation& reservation) = 0;
  // Forgets failures older than the window (for the periodic sweep).
  virtual void Prune() = 0;
};

// The failures in this process's memory. Thread-safe.
class MemorySignInLimiter : public SignInLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit MemorySignInLimiter(const SignInLimits& limits);

  std::optional<Reservation> Reserve(const std::string& address,
                                     std::string_view account) override;
  void Succeeded(const Reservation& reservation) override;
  void Prune() override;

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
