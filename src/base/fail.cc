/*
 * Turns a fault message into a thrown std::runtime_error with that exact text.
 */
#include "base/fail.h"

#include <stdexcept>

namespace solvanexus {

void Fail(const char* message) { throw std::runtime_error(message); }

}  // namespace solvanexus
