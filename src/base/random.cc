/*
 * Draws bytes from OpenSSL's generator and overwrites secrets with OPENSSL_cleanse.
 */
#include "base/random.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace solvanexus {

void FillRandom(std::span<uint8_t> bytes) {
  // RAND_bytes takes an int length, so a span longer than INT_MAX throws rather than being cut
  // short.
  if (bytes.size() > INT_MAX ||
      RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("Random source failed");
  }
}

void Wipe(std::span<uint8_t> bytes) {
  OPENSSL_cleanse(bytes.data(), bytes.size());
}

void Wipe(std::string& text) { OPENSSL_cleanse(text.data(), text.size()); }

}  // namespace solvanexus
