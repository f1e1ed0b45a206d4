#ifndef SOLVANEXUS_BASE_FAIL_H_
#define SOLVANEXUS_BASE_FAIL_H_

namespace solvanexus {

// Throws std::runtime_error(message): how readers and protocol steps report
// a fault with its exact text.
[[noreturn]] void Fail(const char* message);

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_FAIL_H_
