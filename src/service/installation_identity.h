#ifndef SOLVANEXUS_SERVICE_INSTALLATION_IDENTITY_H_
#define SOLVANEXUS_SERVICE_INSTALLATION_IDENTITY_H_

#include <mutex>
#include <string>
#include <string_view>

#include "platform/data_protection.h"
#include "platform/settings_file.h"

namespace solvanexus {

// Who this installation is to the club service. An installation secret (32
// random bytes as 64 lower-case hex characters) is created once per user
// and machine, kept sealed in the settings, never shown or logged; it is the
// bearer token of the public route and the source of the public ID.
// Every failure throws std::runtime_error "Account HTTPS request failed".

// SHA-256 of "Solvanexus guest v1:" + `machine_id`, lower-case hex (64
// characters). It only names the settings value of the secret.
std::string MachineFingerprint(std::string_view machine_id);
// The fingerprint of this machine (`MachineId`).
std::string MachineFingerprint();

// The public ID of an installation: "G" followed by the first 11 characters
// of the upper-case hex SHA-256 of the secret's 64 ASCII characters. The
// service derives the same ID from the bearer secret it receives.
std::string PublicIdFromSecret(std::string_view secret);

// The secret in `settings` under "PublicIdentity/" + fingerprint +
// "/Secret", sealed by `protector` (description "Solvanexus installation").
// Thread-safe; the first success is cached for the object's life.
class InstallationSecretStore {
 public:
  InstallationSecretStore(SettingsFile settings, std::string fingerprint,
                          const DataProtector& protector);
  ~InstallationSecretStore();

  // The secret, created on first use. A stored value that does not unseal
  // or is not 64 lower-case hex characters is an error and is never
  // replaced (that would silently change the public ID).
  std::string Load();

 private:
  SettingsFile settings_;
  std::string name_;
  const DataProtector& protector_;
  std::mutex mutex_;
  std::string cached_;  // Guarded by mutex_.
};

// The secret of this user and machine: the settings file in the
// configuration folder, the user's data protector. Cached for the process.
std::string LoadInstallationSecret();

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_INSTALLATION_IDENTITY_H_
