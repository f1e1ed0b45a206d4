#ifndef SOLVANEXUS_PLATFORM_AUTOSTART_H_
#define SOLVANEXUS_PLATFORM_AUTOSTART_H_

#include <filesystem>
#include <optional>
#include <string>

#include "platform/app_folders.h"

namespace solvanexus {

// The command line that starts this program with the desktop session: the
// executable path in double quotes, then " --startup". Throws
// std::runtime_error "Invalid startup path" for an empty path or one holding
// a double quote, or a character the entry could not carry literally
// ("`", "$", "\", "%" or a control character).
std::string StartupCommandLine(const std::filesystem::path& executable);

// The running program's own file. Throws std::runtime_error "Executable
// path unavailable".
std::filesystem::path ExecutablePath();

// The settings block's label of the autostart option, in this system's
// words: "Запускать при входе в систему" (with the desktop session).
extern const char kAutostartOptionText[];

// The per-user autostart entry: an XDG desktop entry file whose Exec line is
// StartupCommandLine. Every failure throws std::runtime_error "Cannot save
// autostart entry".
class AutostartEntry {
 public:
  explicit AutostartEntry(std::filesystem::path file);

  // The whole file as Register writes it for `executable`.
  static std::string EntryText(const std::filesystem::path& executable);

  // True when the file exists and equals EntryText(executable) exactly (an
  // entry for another copy of the program, or edited, counts as absent).
  // Never throws.
  bool IsRegistered(const std::filesystem::path& executable) const;
  // Writes the entry atomically (folder created when missing).
  void Register(const std::filesystem::path& executable);
  // Removes the entry; a missing one counts as success.
  void Unregister();

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// "solvanexus.desktop" in the user's autostart folder: XDG_CONFIG_HOME, else
// HOME/.config, followed by "autostart"; nullopt when neither is set.
std::optional<std::filesystem::path> DefaultAutostartFile(const GetEnv& getenv);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_AUTOSTART_H_
