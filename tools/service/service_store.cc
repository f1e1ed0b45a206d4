/*
 * Implements the password steps shared by every back end: hashing happens here with
 * PBKDF2-HMAC-SHA256 (16-byte random salt, 32-byte result), while the back end's protected hooks
 * only read and write rows. AddAccount and ChangePassword hash first and then store. CheckPassword
 * fetches the credentials, then hashes outside any back-end call. OpenServiceStore picks the back
 * end from the database string.
 */
#include "service/service_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "base/random.h"
#include "service/postgres_store.h"
#include "service/sqlite_store.h"

namespace solvanexus::service {
namespace {

// Hashing work for an unknown name while there is no account at all.
constexpr int kDefaultIterations = 600000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// Any failure of the OpenSSL call throws instead of returning an unfilled hash.
std::string Pbkdf2(std::string_view password, std::string_view salt,
                   int iterations) {
  std::string hash(kHashBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(hash.size()),
                        reinterpret_cast<unsigned char*>(hash.data())) != 1) {
    throw std::runtime_error("Password hashing failed");
  }
  return hash;
}

}  // namespace

void ServiceStore::AddAccount(std::string_view username, std::string_view club,
                              std::string_view password, int iterations) {
  if (username.empty() || club.empty()) {
    throw std::runtime_error("Empty user name or club");
  }
  std::string salt(kSaltBytes, '\0');
  // A fresh salt per account means equal passwords store different hashes.
  FillRandom(std::span(reinterpret_cast<uint8_t*>(salt.data()), salt.size()));
  const std::string hash = Pbkdf2(password, salt, iterations);
  // The back end decides whether the name is taken, so the hashing above is spent even when it is.
  if (!InsertAccount(username, club, salt, hash, iterations)) {
    throw std::runtime_error("Account exists");
  }
}

void ServiceStore::ChangePassword(std::int64_t account,
                                  std::string_view password,
                                  std::string_view kept_token_hash) {
  const auto iterations = AccountIterations(account);
  // An unknown account is left alone and nothing is reported.
  if (!iterations) return;
  std::string salt(kSaltBytes, '\0');
  FillRandom(std::span(reinterpret_cast<uint8_t*>(salt.data()), salt.size()));
  const std::string hash =
      Pbkdf2(password, salt, static_cast<int>(*iterations));
  ReplacePassword(account, salt, hash, kept_token_hash);
}

std::optional<Account> ServiceStore::CheckPassword(std::string_view username,
                                                   std::string_view password) {
  Credentials found = FindCredentials(username);
  // FindCredentials gives 0 only when no account exists at all; that case falls back to
  // kDefaultIterations so the hashing work is still of a real size.
  const int iterations = found.iterations > 0
                             ? static_cast<int>(found.iterations)
                             : kDefaultIterations;
  if (found.hash.empty()) {
    // The same work as a known name; nothing can match.
    found.salt.assign(kSaltBytes, '\0');
    std::string wasted = Pbkdf2(password, found.salt, iterations);
    Wipe(wasted);
    return std::nullopt;
  }
  // Hashed outside any lock: it is the slow part.
  std::string candidate = Pbkdf2(password, found.salt, iterations);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so the comparison does not show
  // how much of the hash matched.
  const bool match = candidate.size() == found.hash.size() &&
                     CRYPTO_memcmp(candidate.data(), found.hash.data(),
                                   found.hash.size()) == 0;
  Wipe(candidate);
  Wipe(found.hash);
  if (!match) return std::nullopt;
  return found.account;
}

bool IsPostgresUrl(std::string_view database) {
  return database.starts_with("postgresql://") ||
         database.starts_with("postgres://");
}

std::unique_ptr<ServiceStore> OpenServiceStore(const std::string& database) {
  if (IsPostgresUrl(database)) return std::make_unique<PostgresStore>(database);
  return std::make_unique<SqliteStore>(database);
}

}  // namespace solvanexus::service
