/*
 * Keeps named settings in one text file, one "name=hex of the value" line per entry. Write
 * iterates a sorted map, so entries are stored in name order. Get reads the file without the lock.
 * AddIfMissing, Set and Remove go through Modify, which takes a process lock beside the file,
 * rereads it and applies the change. Modify rewrites the file atomically only when something
 * changed. A bad name, a malformed file, a lock timeout and a failed write all end in the one
 * exception "Settings unavailable".
 */
#include "platform/settings_file.h"

#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <stdexcept>

#include "base/hex.h"
#include "platform/app_folders.h"
#include "platform/atomic_file.h"
#include "platform/process_lock.h"

namespace solvanexus {
namespace {

using Values = std::map<std::string, std::string, std::less<>>;

// How long Modify waits for the ".lock" file beside the settings file.
constexpr auto kLockWait = std::chrono::seconds(10);

[[noreturn]] void Fail() { throw std::runtime_error("Settings unavailable"); }

Values Read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  Values values;
  // A file that cannot be opened counts as empty only when it surely does not exist. An existing
  // file, or an error while checking, fails.
  if (!file) {
    std::error_code error;
    if (std::filesystem::exists(path, error) || error) Fail();
    return values;
  }
  std::string line;
  while (std::getline(file, line)) {
    const size_t equals = line.find('=');
    // Each line needs a non-empty name and an even number of characters after '='. For example
    // "x=00ff" gives a two-byte value.
    if (equals == 0 || equals == std::string::npos ||
        (line.size() - equals - 1) % 2 != 0) {
      Fail();
    }
    std::string value((line.size() - equals - 1) / 2, '\0');
    if (!ParseLowerHex(std::string_view(line).substr(equals + 1),
                       std::span(reinterpret_cast<uint8_t*>(value.data()),
                                 value.size()))) {
      Fail();
    }
    // A name that appears twice makes the whole file invalid.
    if (!values.emplace(line.substr(0, equals), std::move(value)).second) {
      Fail();
    }
  }
  // bad() tells a read error apart from the end of file that stops getline.
  if (file.bad()) Fail();
  return values;
}

void Write(const std::filesystem::path& path, const Values& values) {
  std::string text;
  for (const auto& [name, value] : values) {
    text += name + "=";
    text += ToLowerHex(std::span(reinterpret_cast<const uint8_t*>(value.data()),
                                 value.size()));
    text += "\n";
  }
  ReplaceFileAtomically(path, text);
}

void CheckName(std::string_view name) {
  if (name.empty()) Fail();
  for (const char c : name) {
    // Printable ASCII without space or '=', so a name always splits back out of its line at the
    // first '='.
    if (c <= ' ' || c > '~' || c == '=') Fail();
  }
}

// Runs `change` on the values under the lock and writes them back when it
// returns true.
template <typename Change>
void Modify(const std::filesystem::path& path, Change change) {
  std::error_code error;
  // Creating the folder must succeed; setting its owner-only mode may fail without consequence.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) Fail();
  // Best effort, like the folder's creation mode elsewhere.
  std::filesystem::permissions(path.parent_path(),
                               std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  auto lock = ProcessLock::Acquire(path.string() + ".lock", kLockWait);
  if (!lock) Fail();
  // The file is read under the lock, so a change by another process between read and write is not
  // lost.
  Values values = Read(path);
  if (change(values)) {
    try {
      Write(path, values);
    } catch (const std::runtime_error&) {
      // A runtime_error from the atomic replace becomes the common "Settings unavailable".
      Fail();
    }
  }
}

}  // namespace

SettingsFile::SettingsFile(std::filesystem::path path)
    : path_(std::move(path)) {}

std::optional<std::string> SettingsFile::Get(std::string_view name) const {
  CheckName(name);
  const Values values = Read(path_);
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

std::string SettingsFile::AddIfMissing(std::string_view name,
                                       std::string_view value) {
  CheckName(name);
  std::string stored;
  // An existing value wins: it is returned, and the file is not rewritten.
  Modify(path_, [&](Values& values) {
    const auto [at, added] = values.emplace(name, value);
    stored = at->second;
    return added;
  });
  return stored;
}

void SettingsFile::Set(std::string_view name, std::string_view value) {
  CheckName(name);
  Modify(path_, [&](Values& values) {
    const auto [at, added] = values.try_emplace(std::string(name), value);
    // An unchanged value skips the write.
    if (!added && at->second == value) return false;
    at->second = value;
    return true;
  });
}

void SettingsFile::Remove(std::string_view name) {
  CheckName(name);
  Modify(path_, [&](Values& values) {
    const auto found = values.find(name);
    // A name that is not present leaves the file untouched.
    if (found == values.end()) return false;
    values.erase(found);
    return true;
  });
}

std::optional<std::filesystem::path> DefaultSettingsPath() {
  const auto folder = AppConfigFolder(
      [](const char* name) -> const char* { return std::getenv(name); });
  // No config folder means no settings path.
  if (!folder) return std::nullopt;
  return *folder / "settings-v1.txt";
}

}  // namespace solvanexus
