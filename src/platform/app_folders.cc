/*
 * Picks per-user folders from variables read through the given getenv: data from LOCALAPPDATA,
 * then XDG_DATA_HOME, then HOME/.local/share; configuration from XDG_CONFIG_HOME, then
 * HOME/.config. Each path ends in Solvanexus.
 */
#include "platform/app_folders.h"

namespace solvanexus {
namespace {

constexpr char kFolderName[] = "Solvanexus";

// A variable that is set but empty counts as unset, so the next candidate is tried.
const char* NonEmpty(const GetEnv& getenv, const char* name) {
  const char* value = getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> AppDataFolder(const GetEnv& getenv) {
  if (const char* local = NonEmpty(getenv, "LOCALAPPDATA")) {
    return std::filesystem::path(local) / kFolderName;
  }
  if (const char* data = NonEmpty(getenv, "XDG_DATA_HOME")) {
    return std::filesystem::path(data) / kFolderName;
  }
  if (const char* home = NonEmpty(getenv, "HOME")) {
    return std::filesystem::path(home) / ".local" / "share" / kFolderName;
  }
  // No usable variable means no folder.
  return std::nullopt;
}

std::optional<std::filesystem::path> AppConfigFolder(const GetEnv& getenv) {
  if (const char* config = NonEmpty(getenv, "XDG_CONFIG_HOME")) {
    return std::filesystem::path(config) / kFolderName;
  }
  if (const char* home = NonEmpty(getenv, "HOME")) {
    return std::filesystem::path(home) / ".config" / kFolderName;
  }
  return std::nullopt;
}

}  // namespace solvanexus
