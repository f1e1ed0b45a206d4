#ifndef SOLVANEXUS_BASE_RANDOM_H_
#define SOLVANEXUS_BASE_RANDOM_H_

#include <cstdint>
#include <span>
#include <string>

namespace solvanexus {

// Fills `bytes` from the system's cryptographic generator; throws
// std::runtime_error "Random source failed".
void FillRandom(std::span<uint8_t> bytes);

// Overwrites a secret with zero bytes in a way the compiler keeps.
void Wipe(std::span<uint8_t> bytes);
void Wipe(std::string& text);

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_RANDOM_H_
