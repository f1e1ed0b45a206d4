#ifndef SOLVANEXUS_UI_STARTUP_OPTIONS_H_
#define SOLVANEXUS_UI_STARTUP_OPTIONS_H_

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/autostart.h"
#include "platform/settings_file.h"

namespace solvanexus {

// The two start-up options of the settings block: start with the desktop
// session ("Запускать при входе в систему", the autostart entry) and start
// hidden in the tray ("Запускать в трее": "StartInTray" in the settings file,
// one byte 1 for on; any other value or none is off). Window thread. No Qt
// here.
class StartupOptions {
 public:
  static constexpr char kStartInTrayName[] = "StartInTray";

  // `autostart` or `settings` nullopt: there is no such folder (the option
  // reads as off and cannot be saved). `executable` gives the running
  // program's path (it may throw).
  StartupOptions(std::optional<AutostartEntry> autostart,
                 std::optional<SettingsFile> settings,
                 std::function<std::filesystem::path()> executable);

  // What is stored; any failure reads as off.
  bool IsAutostartRegistered() const;
  bool IsStartInTray() const;

  // Store one option. False on any failure; the window then shows "Не
  // удалось сохранить настройку Windows." and sets both boxes from what is
  // stored.
  bool ApplyAutostart(bool on);
  bool ApplyStartInTray(bool on);

 private:
  std::optional<AutostartEntry> autostart_;
  std::optional<SettingsFile> settings_;
  std::function<std::filesystem::path()> executable_;
};

// The options of this user: the XDG autostart file, the settings file and
// this executable.
StartupOptions DefaultStartupOptions();

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_STARTUP_OPTIONS_H_
