/*
 * Keeps, for each address string, a count of open connections and a token bucket of requests, all
 * under one mutex. Find creates an entry the first time an address is seen, with a full bucket.
 * Take refills the bucket by the time that has passed, then spends one token. Open and Close
 * change the connection count. Prune drops entries with no connections and a full bucket, so an
 * address that returns later starts with a full bucket, just as if it had been kept.
 */
#include "service/address_gate.h"

#include <algorithm>

namespace solvanexus::service {

AddressGate::AddressGate(const AddressLimits& limits) : limits_(limits) {}

void AddressGate::Refill(Entry& entry, Clock::time_point now) const {
  const std::chrono::duration<double> passed = now - entry.refilled;
  // Adds per_second tokens for each elapsed second, capped at burst; e.g. with burst 10,
  // per_second 2 and 2.5 tokens left, 3 s later min(10, 2.5 + 6) = 8.5.
  entry.tokens = std::min(limits_.burst,
                          entry.tokens + passed.count() * limits_.per_second);
  entry.refilled = now;
}

AddressGate::Entry& AddressGate::Find(const std::string& address,
                                      Clock::time_point now) {
  const auto [entry, added] = entries_.try_emplace(address);
  if (added) {
    entry->second.tokens = limits_.burst;
    entry->second.refilled = now;
  }
  return entry->second;
}

bool AddressGate::Open(const std::string& address) {
  std::lock_guard lock(mutex_);
  Entry& entry = Find(address, Clock::now());
  if (entry.connections >= limits_.max_connections) return false;
  ++entry.connections;
  return true;
}

void AddressGate::Close(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(address);
  // Close on an unknown address, or on one already at zero, does nothing, so an extra Close cannot
  // wrap the unsigned count.
  if (found != entries_.end() && found->second.connections > 0) {
    --found->second.connections;
  }
}

bool AddressGate::Take(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Entry& entry = Find(address, now);
  Refill(entry, now);
  if (entry.tokens < 1) return false;
  entry.tokens -= 1;
  return true;
}

void AddressGate::Prune(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    Refill(entry->second, now);
    const bool idle =
        entry->second.connections == 0 && entry->second.tokens >= limits_.burst;
    entry = idle ? entries_.erase(entry) : std::next(entry);
  }
}

std::size_t AddressGate::addresses() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace solvanexus::service
