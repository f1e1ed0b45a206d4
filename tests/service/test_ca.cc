/*
 * Builds a throwaway certificate authority with OpenSSL for tests: the constructor makes a
 * self-signed root and writes it as PEM, and Issue signs leaf certificates with the root key and
 * writes each certificate and its unencrypted key to files. The root key and certificate live in
 * untyped members that are cast back on each use and freed by the destructor. Every OpenSSL
 * failure becomes a std::runtime_error through Check.
 */
#include "service/test_ca.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace solvanexus::testing {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("Test CA: ") + what);
}

EVP_PKEY* NewKey(TestCa::KeyKind kind = TestCa::KeyKind::kP256) {
  EVP_PKEY* key =
      kind == TestCa::KeyKind::kP256 ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048);
  Check(key != nullptr, "key");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // The issuer is passed as context so that extensions such as the authority key identifier can
  // read it; for the root, the certificate is its own issuer.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension =
      X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1,
        "extension");
  X509_EXTENSION_free(extension);
}

X509* NewCertificate(const std::string& common_name, EVP_PKEY* key,
                     X509* issuer) {
  // One counter is shared by every certificate the process makes, from any TestCa. The
  // pre-increment makes the first serial 2.
  static long serial = 1;
  X509* cert = X509_new();
  Check(cert != nullptr, "certificate");
  // The zero-based value 2 selects X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC,
      reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  // Without an issuer, the subject name also serves as the issuer name, giving a self-signed root.
  X509_set_issuer_name(
      cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert, key);
  return cert;
}

void Sign(X509* cert, EVP_PKEY* key) {
  Check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
}

void WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  Check(file != nullptr, "open");
  // A null cert selects writing the key, with no cipher, so the key is stored unencrypted. The
  // file is closed before Check runs.
  const bool ok = cert != nullptr
                      ? PEM_write_X509(file, cert) == 1
                      : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0,
                                             nullptr, nullptr) == 1;
  std::fclose(file);
  Check(ok, "write");
}

}  // namespace

TestCa::TestCa(const std::filesystem::path& folder, const std::string& name)
    : folder_(folder), root_file_(folder / (name + ".pem")) {
  EVP_PKEY* key = NewKey();
  X509* cert = NewCertificate(name + " test root", key, nullptr);
  // The CA flag and keyCertSign let the root sign leaves; its subject key identifier is what each
  // leaf's authority key identifier refers to.
  AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert, cert, NID_subject_key_identifier, "hash");
  Sign(cert, key);
  key_ = key;
  cert_ = cert;
  WritePem(root_file_, cert, nullptr);
}

TestCa::~TestCa() {
  X509_free(static_cast<X509*>(cert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

IssuedCertificate TestCa::Issue(const std::string& file_stem,
                                const std::vector<std::string>& names,
                                KeyKind kind) const {
  auto* issuer = static_cast<X509*>(cert_);
  auto* issuer_key = static_cast<EVP_PKEY*>(key_);
  EVP_PKEY* key = NewKey(kind);
  // names must not be empty, because its first entry becomes the common name; that entry also
  // appears among the alternative names.
  X509* cert = NewCertificate(names.front(), key, issuer);
  std::string alt_names;
  for (const std::string& name : names) {
    in_addr address{};
    const bool ip = inet_pton(AF_INET, name.c_str(), &address) == 1;
    if (!alt_names.empty()) alt_names += ",";
    alt_names += (ip ? "IP:" : "DNS:") + name;
  }
  AddExtension(cert, issuer, NID_subject_alt_name, alt_names.c_str());
  AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
  AddExtension(cert, issuer, NID_authority_key_identifier, "keyid");
  Sign(cert, issuer_key);
  IssuedCertificate issued{folder_ / (file_stem + ".crt"),
                           folder_ / (file_stem + ".key")};
  WritePem(issued.certificate, cert, nullptr);
  WritePem(issued.key, nullptr, key);
  // Only the paths are returned; the certificate and key objects are freed here.
  X509_free(cert);
  EVP_PKEY_free(key);
  return issued;
}

}  // namespace solvanexus::testing
