#ifndef SOLVANEXUS_SERVICE_ADDRESS_GATE_H_
#define SOLVANEXUS_SERVICE_ADDRESS_GATE_H_

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "service/service_options.h"

namespace solvanexus::service {

// Per-address connection counts and request token buckets (see
// AddressLimits). Thread-safe; every call is a short critical section, so
// I/O threads call it directly.
class AddressGate {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AddressGate(const AddressLimits& limits);

  // False (and nothing counted) when `address` already holds the maximum.
  bool Open(const std::string& address);
  void Close(const std::string& address);
  // Takes one token of the address's bucket; false when it is empty.
  bool Take(const std::string& address, Clock::time_point now = Clock::now());
  // Forgets addresses without connections whose bucket has refilled.
  void Prune(Clock::time_point now = Clock::now());
  std::size_t addresses() const;

 private:
  struct Entry {
    std::size_t connections = 0;
    double tokens = 0;
    Clock::time_point refilled;
  };
  Entry& Find(const std::string& address, Clock::time_point now);
  void Refill(Entry& entry, Clock::time_point now) const;

  const AddressLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_ADDRESS_GATE_H_
