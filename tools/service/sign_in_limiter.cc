/*
 * Keeps sign-in failures in memory in two maps, one by address and one by account name, each
 * holding a time-ordered deque per key; every reserved attempt is one entry in each map, and both
 * entries share a ticket. Reserve trims and checks both keys before appending. Succeeded removes
 * that ticket from both maps, and Prune drops expired entries and emptied keys. One mutex guards
 * both maps and the ticket counter.
 */
#include "service/sign_in_limiter.h"

#include <algorithm>

namespace solvanexus::service {

MemorySignInLimiter::MemorySignInLimiter(const SignInLimits& limits)
    : per_address_(limits.per_address),
      per_account_(limits.per_account),
      window_(limits.window) {}

void MemorySignInLimiter::Trim(Failures& failures,
                               Clock::time_point now) const {
  // Entries arrive in time order, so expired ones sit at the front; with a 900 s window, a failure
  // at t = 0 is gone at exactly t = 900 s.
  while (!failures.empty() && failures.front().time <= now - window_) {
    failures.pop_front();
  }
}

std::optional<SignInLimiter::Reservation> MemorySignInLimiter::Reserve(
    const std::string& address, std::string_view account) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  Failures& from_address = by_address_[address];
  Trim(from_address, now);
  if (static_cast<int>(from_address.size()) >= per_address_) return {};
  auto found = by_account_.find(account);
  if (found != by_account_.end()) {
    Trim(found->second, now);
    const auto from_others =
        std::count_if(found->second.begin(), found->second.end(),
                      [&](const Failure& f) { return f.address != address; });
    if (from_others >= per_account_) return {};
  } else {
    found = by_account_.emplace(std::string(account), Failures()).first;
  }
  // The shared ticket lets Succeeded remove exactly this attempt from both maps.
  const std::uint64_t ticket = next_ticket_++;
  from_address.push_back({now, ticket, {}});
  found->second.push_back({now, ticket, address});
  return Reservation{ticket, address, std::string(account)};
}

void MemorySignInLimiter::Erase(
    std::map<std::string, Failures, std::less<>>& table, const std::string& key,
    std::uint64_t ticket) {
  const auto entry = table.find(key);
  if (entry == table.end()) return;  // Pruned meanwhile.
  Failures& failures = entry->second;
  const auto found =
      std::find_if(failures.begin(), failures.end(),
                   [&](const Failure& f) { return f.ticket == ticket; });
  if (found != failures.end()) failures.erase(found);
  if (failures.empty()) table.erase(entry);
}

void MemorySignInLimiter::Succeeded(const Reservation& reservation) {
  std::lock_guard lock(mutex_);
  Erase(by_address_, reservation.address, reservation.ticket);
  Erase(by_account_, reservation.account, reservation.ticket);
}

void MemorySignInLimiter::Prune() {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  for (auto* table : {&by_address_, &by_account_}) {
    for (auto entry = table->begin(); entry != table->end();) {
      Trim(entry->second, now);
      entry = entry->second.empty() ? table->erase(entry) : std::next(entry);
    }
  }
}

}  // namespace solvanexus::service
