/*
 * Seals and opens per-user blobs with AES-256-GCM. Protect takes the key from the first store
 * whose Load succeeds with creation allowed. It writes the magic, version, store kind, description
 * length and description, then a random nonce, the ciphertext and the tag into one string. The
 * whole header is associated data, so altering the description or kind byte fails authentication.
 * Unprotect parses that header, asks only the store of the recorded kind (never creating a key),
 * and decrypts into a fresh string; KeyHolder wipes the key on every way out of either call.
 */
#include "platform/data_protection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace solvanexus {
namespace {

constexpr char kMagic[] = {'S', 'X', 'D', 'P'};
constexpr std::uint8_t kVersion = 1;
// 4 magic bytes plus version, kind and two length bytes: 8, which is also the offset where the
// description starts.
constexpr std::size_t kFixedHeaderSize = sizeof(kMagic) + 4;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// The description length is stored in two bytes, so 65535 is the most the header can carry.
constexpr std::size_t kMaxDescription = 0xFFFF;

constexpr char kUnavailable[] = "User key unavailable";
constexpr char kDamaged[] = "Protected data is damaged or not this user's";

// Holds the user key for one call and wipes it on every path out.
class KeyHolder {
 public:
  KeyHolder() = default;
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  // Runs on exceptions as well, so a throw after Load still leaves no key in memory.
  ~KeyHolder() { OPENSSL_cleanse(key_.data(), key_.size()); }
  UserKey& key() { return key_; }

 private:
  UserKey key_{};
};

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* Bytes(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}

// Runs AES-256-GCM over `in` into `out` (same size). Returns false when
// OpenSSL fails, or on decryption when the tag does not match.
bool RunGcm(bool encrypt, const UserKey& key, std::string_view nonce,
            std::string_view aad, std::string_view in, unsigned char* out,
            unsigned char* tag) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  int length = 0;
  // The associated data goes in with a null output buffer, so it is only authenticated. An empty
  // input skips the data step, and the tag then covers the header alone.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                        Bytes(nonce), encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), nullptr, &length, Bytes(aad),
                       static_cast<int>(aad.size())) != 1 ||
      (!in.empty() && EVP_CipherUpdate(ctx.get(), out, &length, Bytes(in),
                                       static_cast<int>(in.size())) != 1)) {
    return false;
  }
  // On decryption the expected tag must be set before Final, which then compares it and fails on a
  // mismatch.
  if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                                      tag) != 1) {
    return false;
  }
  // GCM produces no output at Final; `tail` only gives the call somewhere to write.
  unsigned char tail[16];
  if (EVP_CipherFinal_ex(ctx.get(), tail, &length) != 1) return false;
  // On encryption the tag exists only after Final, so it is read last.
  return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG,
                                         kTagSize, tag) == 1;
}

}  // namespace

DataProtector::DataProtector(std::vector<std::unique_ptr<UserKeyStore>> stores)
    : stores_(std::move(stores)) {}

std::string DataProtector::Protect(std::string_view bytes,
                                   std::string_view description) const {
  // The sizes are later cast to int for OpenSSL; this bound keeps them in range.
  if (description.size() > kMaxDescription ||
      bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    throw std::runtime_error("Data too large to protect");
  }
  KeyHolder holder;
  const UserKeyStore* used = nullptr;
  // Stores are tried in preference order; a later one is used only when every earlier one fails to
  // load or create its key.
  for (const auto& store : stores_) {
    if (store->Load(holder.key(), /*create=*/true)) {
      used = store.get();
      break;
    }
  }
  if (!used) throw std::runtime_error(kUnavailable);

  std::string blob(kMagic, sizeof(kMagic));
  blob.push_back(static_cast<char>(kVersion));
  // Records which store sealed the blob, so Unprotect asks that store and no other.
  blob.push_back(static_cast<char>(used->kind()));
  // Big-endian length: a 300-byte description is stored as 0x01, 0x2C.
  blob.push_back(static_cast<char>(description.size() >> 8));
  blob.push_back(static_cast<char>(description.size() & 0xFF));
  blob.append(description);
  const std::size_t aad_size = blob.size();
  // For a 5-byte description and 100 data bytes: 13 header bytes, 12 nonce, 100 ciphertext and 16
  // tag bytes, 141 in all.
  blob.resize(aad_size + kNonceSize + bytes.size() + kTagSize);
  // Nonce, ciphertext and tag are written straight into `blob`, which is not resized again, so
  // these pointers stay valid.
  unsigned char* nonce = Bytes(blob) + aad_size;
  if (RAND_bytes(nonce, kNonceSize) != 1 ||
      !RunGcm(true, holder.key(),
              std::string_view(blob).substr(aad_size, kNonceSize),
              std::string_view(blob).substr(0, aad_size), bytes,
              nonce + kNonceSize, nonce + kNonceSize + bytes.size())) {
    throw std::runtime_error("Cannot protect data");
  }
  return blob;
}

std::string DataProtector::Unprotect(std::string_view blob,
                                     std::string* description) const {
  if (blob.size() < kFixedHeaderSize ||
      std::memcmp(blob.data(), kMagic, sizeof(kMagic)) != 0) {
    throw std::runtime_error(kDamaged);
  }
  if (static_cast<std::uint8_t>(blob[4]) != kVersion) {
    throw std::runtime_error("Unsupported protected data version");
  }
  const auto kind = static_cast<UserKeyKind>(blob[5]);
  const std::size_t description_size = static_cast<std::uint8_t>(blob[6]) << 8 |
                                       static_cast<std::uint8_t>(blob[7]);
  const std::size_t aad_size = kFixedHeaderSize + description_size;
  // Header, description, nonce and tag must all fit; the ciphertext may be empty.
  if (blob.size() < aad_size + kNonceSize + kTagSize) {
    throw std::runtime_error(kDamaged);
  }
  const std::size_t text_size = blob.size() - aad_size - kNonceSize - kTagSize;

  KeyHolder holder;
  bool found = false;
  for (const auto& store : stores_) {
    // The first store of the recorded kind decides; with create=false a missing key fails here
    // rather than making a new one.
    if (store->kind() == kind) {
      found = store->Load(holder.key(), /*create=*/false);
      break;
    }
  }
  if (!found) throw std::runtime_error(kUnavailable);

  std::string plain(text_size, '\0');
  unsigned char tag[kTagSize];
  // The tag is copied because RunGcm takes a writable pointer and the blob is read-only.
  std::memcpy(tag, blob.data() + blob.size() - kTagSize, kTagSize);
  if (!RunGcm(false, holder.key(), blob.substr(aad_size, kNonceSize),
              blob.substr(0, aad_size),
              blob.substr(aad_size + kNonceSize, text_size), Bytes(plain),
              tag)) {
    // Decryption may already have written unauthenticated bytes; they are wiped before the throw.
    OPENSSL_cleanse(plain.data(), plain.size());
    throw std::runtime_error(kDamaged);
  }
  if (description) {
    // The description is handed out only after the blob has authenticated.
    description->assign(blob.substr(kFixedHeaderSize, description_size));
  }
  return plain;
}

const DataProtector& UserDataProtector() {
  // A function-local static is initialised once, even when several threads make the first call.
  static const DataProtector protector(DefaultUserKeyStores());
  return protector;
}

std::string Protect(std::string_view bytes, std::string_view description) {
  return UserDataProtector().Protect(bytes, description);
}

std::string Unprotect(std::string_view blob) {
  return UserDataProtector().Unprotect(blob);
}

}  // namespace solvanexus
