#include "exchange/sha256_stream.h"

#include <openssl/evp.h>

#include "base/fail.h"

namespace solvanexus {

struct Sha256Stream::Context {
  EVP_MD_CTX* md;
};

Sha256Stream::Sha256Stream() : context_(new Context{EVP_MD_CTX_new()}) {
  if (!context_->md) {
    delete context_;
    Fail("SHA provider failed");
  }
  if (EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_->md);
    delete context_;
    Fail("SHA init failed");
  }
}

Sha256Stream::~Sha256Stream() {
  EVP_MD_CTX_free(context_->md);
  delete context_;
}

void Sha256Stream::Update(std::span<const uint8_t> bytes) {
  if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) {
    Fail("SHA update failed");
  }
}

Sha256Digest Sha256Stream::Finish() {
  Sha256Digest digest;
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 ||
      length != digest.size()) {
    Fail("SHA finish failed");
  }
  return digest;
}

}  // namespace solvanexus
