/*
 * Makes a club's private certificate authority, a server certificate signed by it and an empty
 * database, writing each file into one folder only when nothing of that name exists yet. SetUpClub
 * checks the host and address before touching the disk, then builds and self-signs the CA and
 * signs the server certificate with the CA key. It then drops that key and writes the server key,
 * the certificate and the CA certificate as PEM through WriteNew, which refuses to replace a file.
 * ClubSetupText turns the resulting paths into the instructions printed for the club computers.
 */
#include "service/club_setup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "service/sqlite_store.h"

namespace solvanexus::service {
namespace {

// Ten years of 365 days in seconds: 10 × 365 × 24 × 3600 = 315,360,000; leap days are not added.
constexpr long kValidSeconds = 10L * 365 * 24 * 3600;

// Deleters so each OpenSSL object is freed by its own free function when its unique_ptr goes out
// of scope, including when Check throws partway through.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Every OpenSSL failure becomes the same runtime_error, so the caller sees one message whichever
// step failed.
void Check(bool ok) {
  if (!ok) throw std::runtime_error("Certificate setup failed");
}

bool IsIpv4(const std::string& text) {
  in_addr address{};
  // inet_pton returns 1 only for a full dotted-quad IPv4 address, so "10.0.0" and any name give
  // false.
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsDnsName(const std::string& text) {
  // Rejects empty text, text over 253 bytes and a leading dot or hyphen or trailing dot; the loop
  // then allows only letters, digits, '-' and '.', and the final check forbids an empty label,
  // e.g. "club.example" passes while "-club" and "a..b" fail.
  if (text.empty() || text.size() > 253 || text.front() == '.' ||
      text.back() == '.' || text.front() == '-') {
    return false;
  }
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9') || c == '-' || c == '.')) {
      return false;
    }
  }
  return text.find("..") == std::string::npos;
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr);
  return key;
}

// Builds one extension from its configuration text, with `issuer` and `cert` set as the context:
// "hash" for the subject key identifier reads the certificate's public key, and "keyid" for the
// authority key identifier reads the issuer's subject key identifier, so the CA needs its own
// before the server certificate gets this one.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension =
      X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  Check(extension != nullptr);
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  Check(added);
}

// A version 3 certificate with a random 128-bit serial, valid from an hour
// ago (clocks of club PCs drift) for ten years.
Certificate NewCertificate(const std::string& common_name, EVP_PKEY* key,
                           X509* issuer) {
  Certificate cert(X509_new());
  Check(cert != nullptr);
  // The value 2 encodes X.509 version 3.
  Check(X509_set_version(cert.get(), 2) == 1);
  unsigned char serial[16];
  Check(RAND_bytes(serial, sizeof(serial)) == 1);
  // Clearing the top bit keeps the big-endian 128-bit number non-negative, so it encodes as a
  // positive DER INTEGER.
  serial[0] &= 0x7f;  // Positive.
  BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
  Check(number != nullptr);
  const bool serial_set =
      BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(number);
  Check(serial_set);
  Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr);
  Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds) !=
        nullptr);
  X509_NAME* name = X509_get_subject_name(cert.get());
  Check(X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_UTF8,
            reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
            0) == 1);
  // With no issuer the certificate names itself as issuer, which makes the CA self-issued.
  Check(X509_set_issuer_name(cert.get(), issuer != nullptr
                                             ? X509_get_subject_name(issuer)
                                             : name) == 1);
  Check(X509_set_pubkey(cert.get(), key) == 1);
  return cert;
}

// Creates `path` with `mode`; refuses to replace anything.
void WriteNew(const std::filesystem::path& path, mode_t mode,
              const std::string& bytes) {
  // O_EXCL makes creation fail for any existing entry, even one that appeared after SetUpClub's
  // exists check. fchmod then sets the exact mode, because the process umask (077 in main) strips
  // bits from the mode given to open, and 0644 would otherwise become 0600.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error(path.string() + " cannot be created");
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  // write may write fewer bytes than asked, so the loop continues from `done`; a zero or negative
  // result ends it as a failure.
  while (ok && done < bytes.size()) {
    const ssize_t written =
        ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = written > 0;
    if (ok) done += static_cast<std::size_t>(written);
  }
  // close runs on every path after open, and its own failure also counts as a write failure.
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw std::runtime_error(path.string() + " cannot be written");
}

template <typename Writer>
std::string Pem(Writer write) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // The && stops `write` from being called with a null BIO when BIO_new failed.
  Check(bio != nullptr && write(bio.get()));
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  std::string pem(data, static_cast<std::size_t>(size));
  // The BIO held a private key in one case; wipe before it is freed.
  OPENSSL_cleanse(data, static_cast<std::size_t>(size));
  return pem;
}

}  // namespace

ClubSetup SetUpClub(const ClubSetupOptions& options) {
  // The host's form decides how it appears in subjectAltName: an IPv4 host as IP:, anything else
  // only when it passes IsDnsName.
  const bool host_is_ip = IsIpv4(options.host);
  if (!host_is_ip && !IsDnsName(options.host)) {
    throw std::runtime_error("Bad host name");
  }
  if (!options.address.empty() && !IsIpv4(options.address)) {
    throw std::runtime_error("Bad IPv4 address");
  }
  const std::filesystem::path& folder = options.folder;
  ClubSetup setup{folder / "ca.pem", folder / "service.crt",
                  folder / "service.key", folder / "service.db"};
  // All four paths are checked before anything is created, so an existing file stops the run
  // before the folder, keys or database are touched.
  for (const auto& path :
       {setup.ca_file, setup.certificate, setup.key, setup.database}) {
    if (std::filesystem::exists(path)) {
      throw std::runtime_error(path.string() + " already exists");
    }
  }
  std::filesystem::create_directories(folder);
  // Sets 0755 on an existing folder as well as a new one.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);

  Key ca_key = NewKey();
  Certificate ca = NewCertificate("Solvanexus club CA for " + options.host,
                                  ca_key.get(), nullptr);
  // The CA may sign certificates but, with pathlen:0, no intermediate authority below it.
  AddExtension(ca.get(), ca.get(), NID_basic_constraints,
               "critical,CA:TRUE,pathlen:0");
  AddExtension(ca.get(), ca.get(), NID_key_usage,
               "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0);

  Key key = NewKey();
  Certificate cert = NewCertificate(options.host, key.get(), ca.get());
  std::string names = (host_is_ip ? "IP:" : "DNS:") + options.host;
  if (!options.address.empty() && options.address != options.host) {
    names += ",IP:" + options.address;
  }
  AddExtension(cert.get(), ca.get(), NID_subject_alt_name, names);
  AddExtension(cert.get(), ca.get(), NID_basic_constraints,
               "critical,CA:FALSE");
  AddExtension(cert.get(), ca.get(), NID_key_usage,
               "critical,digitalSignature");
  AddExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
  Check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0);
  // EVP_PKEY_free clears the private scalar.
  ca_key.reset();

  std::string key_pem = Pem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0,
                                    nullptr, nullptr) == 1;
  });
  // The key file is written first, and its PEM copy in memory is wiped on both the success and the
  // failure path; if a later write fails, service.key remains and a second run stops with "already
  // exists".
  try {
    WriteNew(setup.key, 0600, key_pem);
  } catch (...) {
    OPENSSL_cleanse(key_pem.data(), key_pem.size());
    throw;
  }
  OPENSSL_cleanse(key_pem.data(), key_pem.size());
  WriteNew(setup.certificate, 0644, Pem([&](BIO* bio) {
             return PEM_write_bio_X509(bio, cert.get()) == 1;
           }));
  WriteNew(setup.ca_file, 0644, Pem([&](BIO* bio) {
             return PEM_write_bio_X509(bio, ca.get()) == 1;
           }));
  { SqliteStore store(setup.database); }
  return setup;
}

std::string ClubSetupText(const ClubSetupOptions& options,
                          const ClubSetup& setup) {
  std::string text =
      "Club service set up:\n"
      "  certificate  " +
      setup.certificate.string() +
      "\n"
      "  key          " +
      setup.key.string() +
      "\n"
      "  database     " +
      setup.database.string() +
      "\n"
      "  CA file      " +
      setup.ca_file.string() +
      "\n"
      "\n"
      "On every club computer, copy " +
      setup.ca_file.string() +
      " to /etc/solvanexus/club-ca.pem\n"
      "and put these lines into /etc/solvanexus/solvanexus.conf:\n"
      "\n"
      "service_host = " +
      options.host +
      "\n"
      "service_ca = /etc/solvanexus/club-ca.pem\n";
  // The relay_address line, with a comment line above it, is printed only when an address was
  // given.
  if (!options.address.empty()) {
    text += "# when the relay runs on this server too:\nrelay_address = " +
            options.address + "\n";
  }
  text +=
      "\n"
      "Next: solvanexus-service add-account --db " +
      setup.database.string() + " --username NAME --club CLUB\n";
  return text;
}

}  // namespace solvanexus::service
