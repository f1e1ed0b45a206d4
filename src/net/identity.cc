/*
 * Builds the Host's throwaway TLS identity and fingerprints certificates. GenerateRsaKey makes the
 * key, CreateIdentity puts it in a self-signed certificate with a random serial and a validity of
 * one year from OneYearFrom, then hands both to Identity, which encodes the certificate as DER
 * once. CertificateFingerprint hashes that DER. OpenSSL objects sit in unique_ptrs with the
 * deleters below until the end, so a throw at any step frees what exists so far.
 */
#include "net/identity.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "base/hex.h"
#include "base/random.h"

namespace solvanexus::lan {
namespace {

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct NameFree {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};

// ERR_get_error takes the oldest queued OpenSSL error code for this thread; clearing the rest
// keeps stale errors from showing up in a later call's report.
[[noreturn]] void FailWithStatus(const char* message) {
  const unsigned long status = ERR_get_error();
  ERR_clear_error();
  throw std::runtime_error(std::string(message) + " (" +
                           std::to_string(status) + ")");
}

std::unique_ptr<EVP_PKEY, PkeyFree> GenerateRsaKey() {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!context) FailWithStatus("Key provider failed");
  if (EVP_PKEY_keygen_init(context.get()) != 1) {
    FailWithStatus("Key allocation failed");
  }
  // RSA key size is fixed at 2048 bits.
  if (EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) != 1) {
    FailWithStatus("Key length failed");
  }
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(context.get(), &key) != 1) {
    FailWithStatus("Key generation failed");
  }
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// Now plus one calendar year in UTC (29 February becomes 1 March).
std::time_t OneYearFrom(std::time_t now) {
  using namespace std::chrono;
  // Truncates to whole seconds, so the result is on a one-second grid.
  const auto moment = time_point_cast<seconds>(system_clock::from_time_t(now));
  const sys_days day = floor<days>(moment);
  const year_month_day date(day);
  // The days of a date past the month's end carry into the next month.
  const sys_days next(
      year_month_day(date.year() + years(1), date.month(), date.day()));
  // moment - day is the time of day, e.g. 10:00:00, added back so the result keeps the hour of
  // `now` on the date a year on.
  return system_clock::to_time_t(next + (moment - day));
}

bool SetRandomSerial(X509* certificate) {
  uint8_t serial[16];
  FillRandom(serial);
  // BN_bin2bn reads the 16 bytes big-endian, so clearing the top bit keeps the value below 2^127.
  serial[0] &= 0x7f;  // A positive number.
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool done =
      number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
  BN_free(number);
  return done;
}

}  // namespace

Identity::Identity(EVP_PKEY* key, X509* certificate)
    : key_(key), certificate_(certificate) {
  // The first call with nullptr only returns the length; the second writes into der_ and advances
  // `out`. If the length is 0 or negative, der_ stays empty, which CreateIdentity treats as
  // failure.
  const int size = i2d_X509(certificate_, nullptr);
  if (size > 0) {
    der_.resize(size);
    uint8_t* out = der_.data();
    i2d_X509(certificate_, &out);
  }
}

Identity::~Identity() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);  // Clears the private numbers before freeing them.
}

std::shared_ptr<const Identity> CreateIdentity() {
  auto key = GenerateRsaKey();
  std::unique_ptr<X509_NAME, NameFree> name(X509_NAME_new());
  if (!name ||
      X509_NAME_add_entry_by_txt(
          name.get(), "CN", MBSTRING_ASC,
          reinterpret_cast<const unsigned char*>("Solvanexus Native LAN"), -1,
          -1, 0) != 1) {
    throw std::runtime_error("Certificate subject failed");
  }
  std::unique_ptr<X509, X509Free> certificate(X509_new());
  if (!certificate || !SetRandomSerial(certificate.get())) {
    throw std::runtime_error("Certificate generation failed");
  }
  const std::time_t now = std::time(nullptr);
  // Subject and issuer are the same name and the certificate is signed with its own key, so it is
  // self-signed; notAfter comes from OneYearFrom.
  if (X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
      X509_set_subject_name(certificate.get(), name.get()) != 1 ||
      X509_set_issuer_name(certificate.get(), name.get()) != 1 ||
      !ASN1_TIME_set(X509_getm_notBefore(certificate.get()), now) ||
      !ASN1_TIME_set(X509_getm_notAfter(certificate.get()), OneYearFrom(now)) ||
      X509_set_pubkey(certificate.get(), key.get()) != 1 ||
      X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
    // These calls throw without an error code, so the queue is cleared to keep it from leaking
    // into later status reports.
    ERR_clear_error();
    throw std::runtime_error("Certificate generation failed");
  }
  // Ownership moves to Identity, whose destructor frees both; release happens only after every
  // step above succeeded.
  auto identity =
      std::make_shared<const Identity>(key.release(), certificate.release());
  // An empty DER means encoding failed in the constructor; throwing here drops the identity,
  // freeing key and certificate.
  if (identity->certificate_der().empty()) {
    throw std::runtime_error("Certificate generation failed");
  }
  return identity;
}

// 32 digest bytes become 64 hex characters, the form ReadInvitation checks with IsLowerHex(…, 64).
std::string CertificateFingerprint(std::span<const uint8_t> certificate_der) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(certificate_der.data(), certificate_der.size(), digest);
  return ToLowerHex(digest);
}

std::string CertificateFingerprint(const Identity& identity) {
  return CertificateFingerprint(identity.certificate_der());
}

}  // namespace solvanexus::lan
