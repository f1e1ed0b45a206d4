#ifndef SOLVANEXUS_NET_IDENTITY_H_
#define SOLVANEXUS_NET_IDENTITY_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "net/lan.h"

namespace solvanexus::lan {

// A new identity: RSA-2048 key, certificate with subject and issuer
// "CN=Solvanexus Native LAN", SHA-256 with RSA, valid from now for one year,
// no extensions. Throws std::runtime_error: "Key provider failed",
// "Key allocation failed", "Key length failed", "Key generation failed"
// (each followed by " (" OpenSSL error code ")"), "Random source failed",
// "Certificate subject failed", "Certificate generation failed".
std::shared_ptr<const Identity> CreateIdentity();

// SHA-256 of a certificate's DER encoding as 64 lowercase hex digits.
std::string CertificateFingerprint(std::span<const uint8_t> certificate_der);
std::string CertificateFingerprint(const Identity& identity);

}  // namespace solvanexus::lan

#endif  // SOLVANEXUS_NET_IDENTITY_H_
