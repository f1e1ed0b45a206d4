#ifndef SOLVANEXUS_PLATFORM_SETTINGS_FILE_H_
#define SOLVANEXUS_PLATFORM_SETTINGS_FILE_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace solvanexus {

// Small persistent settings: named byte values in one file, one
// "name=hex bytes" line each. Names are printable ASCII without "=".
// Changes are read-modify-write under a lock file (`path` + ".lock") and
// replace the file atomically, so processes of one user never lose each
// other's values. Throws std::runtime_error "Settings unavailable" on any
// file failure or a damaged file.
class SettingsFile {
 public:
  explicit SettingsFile(std::filesystem::path path);

  // nullopt when the value (or the file) does not exist.
  std::optional<std::string> Get(std::string_view name) const;
  // Adds the value unless one exists; returns the stored value (the other
  // process's when it won the race).
  std::string AddIfMissing(std::string_view name, std::string_view value);
  // Stores the value, replacing any old one.
  void Set(std::string_view name, std::string_view value);
  void Remove(std::string_view name);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// "settings-v1.txt" in the configuration folder (`AppConfigFolder`); nullopt
// when there is none.
std::optional<std::filesystem::path> DefaultSettingsPath();

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_SETTINGS_FILE_H_
