/*
 * Derives this installation's identifiers and keeps its secret. MachineFingerprint hashes a
 * prefixed machine ID into the name under which the secret is stored.
 * InstallationSecretStore::Load either reads the sealed value from the settings or creates, seals
 * and adds a fresh one; it then unseals the value, checks it and caches it under a mutex.
 * LoadInstallationSecret builds a single store for the process, and PublicIdFromSecret turns the
 * secret into the 12-character public ID. Intermediate copies of secrets and digests are wiped
 * once they have been used.
 */
#include "service/installation_identity.h"

#include <openssl/sha.h>

#include <cctype>
#include <memory>
#include <stdexcept>

#include "base/fail.h"
#include "base/hex.h"
#include "base/random.h"
#include "platform/machine_identity.h"
#include "service/account_request_error.h"

namespace solvanexus {
namespace {

constexpr char kDescription[] = "Solvanexus installation";

std::string Sha256Hex(std::string_view bytes) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  std::string hex = ToLowerHex(digest);
  Wipe(digest);
  return hex;
}

}  // namespace

std::string MachineFingerprint(std::string_view machine_id) {
  std::string input = "Solvanexus guest v1:" + std::string(machine_id);
  std::string fingerprint = Sha256Hex(input);
  Wipe(input);
  return fingerprint;
}

// Any runtime_error from MachineId is turned into the account-request error, so callers see only
// one kind of failure.
std::string MachineFingerprint() {
  try {
    std::string id = MachineId();
    std::string fingerprint = MachineFingerprint(id);
    Wipe(id);
    return fingerprint;
  } catch (const std::runtime_error&) {
    Fail(kAccountRequestFailed);
  }
}

std::string PublicIdFromSecret(std::string_view secret) {
  // "G" plus 11 hex characters gives 12 characters, the length ResolveRelayId tests for. toupper
  // leaves "G" and the digits as they are and raises a to f.
  std::string id(1, 'G');
  id += Sha256Hex(secret).substr(0, 11);
  for (char& c : id) c = static_cast<char>(std::toupper(c));
  return id;
}

InstallationSecretStore::InstallationSecretStore(SettingsFile settings,
                                                 std::string fingerprint,
                                                 const DataProtector& protector)
    : settings_(std::move(settings)),
      name_("PublicIdentity/" + fingerprint + "/Secret"),
      protector_(protector) {}

InstallationSecretStore::~InstallationSecretStore() { Wipe(cached_); }

std::string InstallationSecretStore::Load() {
  std::lock_guard lock(mutex_);
  // Once a secret has been accepted, later calls return the cached copy without touching the
  // settings or the protector.
  if (!cached_.empty()) return cached_;
  std::string secret;
  try {
    std::optional<std::string> sealed = settings_.Get(name_);
    if (!sealed) {
      uint8_t random[32];
      FillRandom(random);
      std::string fresh = ToLowerHex(random);
      Wipe(random);
      const std::string blob = protector_.Protect(fresh, kDescription);
      Wipe(fresh);
      // Another process may have stored its secret meanwhile; its wins.
      sealed = settings_.AddIfMissing(name_, blob);
    }
    // A freshly added value goes through Unprotect and the hex check just as an old one does.
    secret = protector_.Unprotect(*sealed);
  } catch (const std::runtime_error&) {
    Wipe(secret);
    Fail(kAccountRequestFailed);
  }
  // A stored value that unseals to anything other than 64 lower-case hex characters fails here,
  // and it stays in the settings untouched.
  if (!IsLowerHex(secret, 64)) {
    Wipe(secret);
    Fail(kAccountRequestFailed);
  }
  // Only a checked secret is cached. After a failure cached_ stays empty, so the next call tries
  // again.
  cached_ = secret;
  return secret;
}

std::string LoadInstallationSecret() {
  // The static is built on the first call. If the lambda throws, for example when there is no
  // settings path, C++ retries the initialisation on the next call.
  static const std::unique_ptr<InstallationSecretStore> store = [] {
    const auto path = DefaultSettingsPath();
    if (!path) Fail(kAccountRequestFailed);
    return std::make_unique<InstallationSecretStore>(
        SettingsFile(*path), MachineFingerprint(), UserDataProtector());
  }();
  return store->Load();
}

}  // namespace solvanexus
