#ifndef SOLVANEXUS_EXCHANGE_SHA256_STREAM_H_
#define SOLVANEXUS_EXCHANGE_SHA256_STREAM_H_

#include <cstdint>
#include <span>

#include "exchange/exchange_message.h"

namespace solvanexus {

// SHA-256 over the bytes of one transfer, fed in order. Messages
// (std::runtime_error): "SHA provider failed", "SHA init failed", "SHA
// update failed", "SHA finish failed". One thread at a time.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(std::span<const uint8_t> bytes);
  Sha256Digest Finish();

 private:
  struct Context;
  Context* context_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_EXCHANGE_SHA256_STREAM_H_
