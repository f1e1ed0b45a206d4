/*
 * Puts the autostart entry and the settings file behind four calls that never throw. Each first
 * checks that its optional is present, then catches any std::exception and reports off or false.
 * `executable_` is called at each use, so a failure there is caught the same way.
 */
#include "ui/startup_options.h"

#include <cstdlib>
#include <stdexcept>

namespace solvanexus {

StartupOptions::StartupOptions(
    std::optional<AutostartEntry> autostart,
    std::optional<SettingsFile> settings,
    std::function<std::filesystem::path()> executable)
    : autostart_(std::move(autostart)),
      settings_(std::move(settings)),
      executable_(std::move(executable)) {}

bool StartupOptions::IsAutostartRegistered() const {
  if (!autostart_) return false;
  try {
    return autostart_->IsRegistered(executable_());
  } catch (const std::exception&) {
    return false;
  }
}

bool StartupOptions::IsStartInTray() const {
  if (!settings_) return false;
  try {
    // Exactly one byte 1 is on. Off is written as one byte 0; any other stored value also reads as
    // off.
    return settings_->Get(kStartInTrayName) == std::string(1, '\1');
  } catch (const std::exception&) {
    return false;
  }
}

bool StartupOptions::ApplyAutostart(bool on) {
  if (!autostart_) return false;
  try {
    if (on) {
      autostart_->Register(executable_());
    } else {
      autostart_->Unregister();
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool StartupOptions::ApplyStartInTray(bool on) {
  if (!settings_) return false;
  try {
    settings_->Set(kStartInTrayName, std::string(1, on ? '\1' : '\0'));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

StartupOptions DefaultStartupOptions() {
  const GetEnv getenv = [](const char* name) -> const char* {
    return std::getenv(name);
  };
  std::optional<AutostartEntry> autostart;
  // A missing folder leaves the optional empty, so that option reads as off and cannot be saved.
  if (const auto file = DefaultAutostartFile(getenv)) autostart.emplace(*file);
  std::optional<SettingsFile> settings;
  if (const auto path = DefaultSettingsPath()) settings.emplace(*path);
  return StartupOptions(std::move(autostart), std::move(settings),
                        ExecutablePath);
}

}  // namespace solvanexus
