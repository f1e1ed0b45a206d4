#ifndef SOLVANEXUS_SERVICE_CLUB_SETUP_H_
#define SOLVANEXUS_SERVICE_CLUB_SETUP_H_

#include <filesystem>
#include <string>

namespace solvanexus::service {

// What `solvanexus-service init` makes.
struct ClubSetupOptions {
  std::filesystem::path folder;
  // The name club computers use for the service: a DNS name or an IPv4
  // address.
  std::string host;
  // An IPv4 address the certificate covers too; empty for none.
  std::string address;
};

// The files made, all in the folder.
struct ClubSetup {
  std::filesystem::path ca_file;      // ca.pem, 0644: every club PC needs it.
  std::filesystem::path certificate;  // service.crt, 0644.
  std::filesystem::path key;          // service.key, 0600.
  std::filesystem::path database;     // service.db, 0600, empty.
};

// Makes a private certificate authority (ECDSA P-256, ten years, path length
// 0), a server certificate signed by it for `host` (and `address`) with its
// own P-256 key, and an empty database. The authority's key is never
// written: it signs this one certificate and is wiped, so no other
// certificate can ever chain to ca.pem; a new certificate means a new
// `init` (and a new ca.pem on the PCs). Creates the folder (0755) when
// missing. Throws std::runtime_error "Bad host name" / "Bad IPv4 address"
// before touching the disk, "<file> already exists" when any of the four
// files does, and "Certificate setup failed" when OpenSSL fails.
ClubSetup SetUpClub(const ClubSetupOptions& options);

// The lines `init` prints: the files, then the solvanexus.conf lines and
// the CA file the club computers need.
std::string ClubSetupText(const ClubSetupOptions& options,
                          const ClubSetup& setup);

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_CLUB_SETUP_H_
