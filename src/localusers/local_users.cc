/*
 * Keeps the accounts a LAN Viewer may log in as. Each password becomes a salted PBKDF2 key, the
 * accounts are written as line-based text, and that text is sealed by a DataProtector in a file in
 * the program's data folder. Saving runs SerializeLocalUsers, Protect, then an atomic replace;
 * loading reads the file, Unprotect's description is checked, and ParseLocalUsers rebuilds the
 * list. CheckUsers applies the same count, name, rights and uniqueness rules on both paths. Caught
 * or detected failures surface as kLocalUsersError through Fail, and the plaintext is wiped on
 * success and failure alike.
 */
#include "localusers/local_users.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "base/hex.h"
#include "base/random.h"
#include "base/rights.h"
#include "base/text_conversion.h"
#include "platform/app_folders.h"
#include "platform/atomic_file.h"

namespace solvanexus {
namespace {

constexpr char kHeader[] = "SVXLOCAL1";
constexpr char kFileName[] = "local-users-v1.bin";
constexpr char kNameAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789._-";
constexpr std::size_t kMaxText = 32'768;
constexpr std::uintmax_t kMaxFile = 65'536;
// Counted in UTF-16 code units, not bytes: a 10-letter Cyrillic password is 20 UTF-8 bytes but 10
// units.
constexpr std::size_t kMinPasswordUnits = 10;
constexpr std::size_t kMaxPasswordUnits = 128;

[[noreturn]] void Fail() { throw std::runtime_error(kLocalUsersError); }

// Lower-case hex of exactly 2 * N digits.
template <std::size_t N>
std::array<std::uint8_t, N> FromHex(std::string_view hex) {
  std::array<std::uint8_t, N> bytes{};
  if (!ParseLowerHex(hex, bytes)) Fail();
  return bytes;
}

// Newline is absent because lines are split on it first; '\r' is present so a CRLF line still
// yields clean tokens.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Runs of blanks separate tokens and leading or trailing blanks are skipped, so "  a  b " gives
// two tokens and a blank line gives none.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// A decimal token of valid rights; anything else fails.
std::int32_t ParseRights(std::string_view token) {
  // Nine digits at most keeps the value at or below 999,999,999, so the int32 accumulation below
  // cannot overflow.
  if (token.empty() || token.size() > 9) Fail();
  std::int32_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') Fail();
    value = value * 10 + (c - '0');
  }
  if (!IsValidRights(value)) Fail();
  return value;
}

// Checks the store-wide rules on `users` (count, names, rights, no repeat).
void CheckUsers(const std::vector<LocalUser>& users) {
  if (users.size() > kMaxLocalUsers) Fail();
  // The views point into `users`, which stays unchanged for the loop; a failed insert means a
  // repeated name.
  std::set<std::string_view> names;
  for (const LocalUser& user : users) {
    if (!IsValidLocalUserName(user.name) || !IsValidRights(user.rights) ||
        !names.insert(user.name).second) {
      Fail();
    }
  }
}

}  // namespace

void DeriveLocalUserKey(std::string_view password, const LocalSalt& salt,
                        LocalKey& key) {
  // OpenSSL reports success with 1; the output length is the whole 32-byte key.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        salt.data(), static_cast<int>(salt.size()),
                        kLocalKeyIterations, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    Fail();
  }
}

bool IsValidLocalUserName(std::string_view name) {
  // Upper case and spaces fall outside the alphabet, so "Alice" is refused while "alice.b" passes.
  return !name.empty() && name.size() <= kMaxLocalUserName &&
         name.find_first_not_of(kNameAlphabet) == std::string_view::npos;
}

LocalUser MakeLocalUser(std::string_view name, std::string_view password,
                        int rights) {
  if (!IsValidLocalUserName(name) || !IsValidRights(rights) ||
      password.size() > kMaxLocalPasswordBytes) {
    Fail();
  }
  std::size_t units = 0;
  // The conversion both validates the UTF-8 and counts units; the converted copy holds the
  // password, so it is cleansed before it goes out of scope.
  try {
    std::u16string wide = Utf8ToUtf16(password);
    units = wide.size();
    OPENSSL_cleanse(wide.data(), wide.size() * sizeof(char16_t));
  } catch (const TextConversionError&) {
    Fail();
  }
  // A character outside the basic plane counts as two units, so five emoji already meet the
  // minimum of 10.
  if (units < kMinPasswordUnits || units > kMaxPasswordUnits) Fail();
  LocalUser user{std::string(name), rights, {}, {}};
  try {
    FillRandom(user.salt);
  } catch (const std::runtime_error&) {
    Fail();
  }
  DeriveLocalUserKey(password, user.salt, user.key);
  return user;
}

int VerifyLocalUser(const std::vector<LocalUser>& users, std::string_view name,
                    std::string_view password, LocalKeyDerivation derive) {
  // Oversized input is the only path that returns without running `derive`.
  if (password.size() > kMaxLocalPasswordBytes ||
      name.size() > kMaxLocalUserName) {
    return 0;
  }
  static const LocalUser kStandIn{};  // Zero salt and key.
  const LocalUser* user = &kStandIn;
  // When no name matches, `user` keeps pointing at the default entry and `derive` still runs once,
  // so a known and an unknown name cost the same work.
  for (const LocalUser& candidate : users) {
    if (candidate.name == name) {
      user = &candidate;
      break;
    }
  }
  LocalKey derived{};
  derive(password, user->salt, derived);
  const bool equal =
      CRYPTO_memcmp(derived.data(), user->key.data(), derived.size()) == 0;
  OPENSSL_cleanse(derived.data(), derived.size());
  // The default entry is refused by its address, not by the comparison, so an unknown name fails
  // whatever the derived key equals; stored rights are checked again before they are returned.
  if (user == &kStandIn || !equal || !IsValidRights(user->rights)) return 0;
  return user->rights;
}

std::vector<LocalUser> ParseLocalUsers(std::string_view text) {
  // The size cap comes before any scanning.
  if (text.size() > kMaxText) Fail();
  std::size_t end = text.find('\n');
  // With no newline `end` is npos and the whole text must equal the header; both "SVXLOCAL1" and
  // "SVXLOCAL1\n" give an empty list.
  if (text.substr(0, end) != kHeader) Fail();
  std::vector<LocalUser> users;
  // A newline as the last character ends the loop; a final line without one is read to the end of
  // the text.
  while (end != std::string_view::npos && end + 1 < text.size()) {
    const std::size_t start = end + 1;
    end = text.find('\n', start);
    const auto tokens = Tokens(text.substr(start, end - start));
    // Testing the count before adding caps the list at 32 without parsing further lines.
    if (tokens.size() != 4 || users.size() >= kMaxLocalUsers) Fail();
    LocalUser user{std::string(tokens[0]), ParseRights(tokens[1]),
                   FromHex<16>(tokens[2]), FromHex<32>(tokens[3])};
    users.push_back(std::move(user));
    // Rechecking after each line stops at the first repeated name.
    CheckUsers(users);
  }
  return users;
}

std::string SerializeLocalUsers(const std::vector<LocalUser>& users) {
  CheckUsers(users);
  std::string text = std::string(kHeader) + "\n";
  for (const LocalUser& user : users) {
    text += user.name + " " + std::to_string(user.rights) + " " +
            ToLowerHex(user.salt) + " " + ToLowerHex(user.key) + "\n";
  }
  return text;
}

std::filesystem::path LocalUsersPath() {
  auto folder = AppDataFolder(std::getenv);
  if (!folder) Fail();
  return *folder / kFileName;
}

std::vector<LocalUser> LoadLocalUsers(const DataProtector& protector) {
  const std::filesystem::path path = LocalUsersPath();
  // A missing file means no users, while an empty one fails below.
  if (!std::filesystem::exists(path)) return {};
  if (std::filesystem::file_size(path) > kMaxFile) Fail();
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail();
  std::string blob{std::istreambuf_iterator<char>(file), {}};
  if (file.bad() || blob.empty()) Fail();
  std::string plain;
  std::string description;
  try {
    plain = protector.Unprotect(blob, &description);
  } catch (const std::runtime_error&) {
    Fail();
  }
  try {
    // A blob protected under another description is refused; Fail thrown here passes through the
    // catch below, which wipes `plain` and rethrows.
    if (description != kLocalUsersDescription) Fail();
    std::vector<LocalUser> users = ParseLocalUsers(plain);
    Wipe(plain);
    return users;
  } catch (...) {
    Wipe(plain);
    throw;
  }
}

void SaveLocalUsers(const std::vector<LocalUser>& users,
                    const DataProtector& protector) {
  std::string plain = SerializeLocalUsers(users);
  std::string blob;
  try {
    blob = protector.Protect(plain, kLocalUsersDescription);
  } catch (const std::runtime_error&) {
    Wipe(plain);
    Fail();
  }
  // The plaintext is wiped before any file work, so it does not outlive the protection step.
  Wipe(plain);
  const std::filesystem::path path = LocalUsersPath();
  // Errors creating the folder propagate as filesystem exceptions, not through Fail.
  std::filesystem::create_directories(path.parent_path());
  try {
    ReplaceFileAtomically(path, blob);
  } catch (const std::runtime_error&) {
    Fail();
  }
}

}  // namespace solvanexus
