#ifndef SOLVANEXUS_PLATFORM_APP_FOLDERS_H_
#define SOLVANEXUS_PLATFORM_APP_FOLDERS_H_

#include <filesystem>
#include <functional>
#include <optional>

namespace solvanexus {

// Reads one environment variable; nullptr when unset. Replaceable for tests.
using GetEnv = std::function<const char*(const char*)>;

// The program's data folder (log, local users): LOCALAPPDATA when set, else
// XDG_DATA_HOME, else HOME/.local/share, each followed by "Solvanexus".
// nullopt when none of the variables is set (empty counts as unset).
std::optional<std::filesystem::path> AppDataFolder(const GetEnv& getenv);

// The program's configuration folder (the user key file): XDG_CONFIG_HOME
// when set, else HOME/.config, each followed by "Solvanexus"; nullopt when
// neither is set.
std::optional<std::filesystem::path> AppConfigFolder(const GetEnv& getenv);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_APP_FOLDERS_H_
