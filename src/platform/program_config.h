#ifndef SOLVANEXUS_PLATFORM_PROGRAM_CONFIG_H_
#define SOLVANEXUS_PLATFORM_PROGRAM_CONFIG_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_folders.h"

namespace solvanexus {

// The settings a club changes without rebuilding the program. Each has a
// key in solvanexus.conf and an environment variable.
enum class ConfigKey : std::size_t {
  kRelayAddress,  // relay_address, SOLVANEXUS_RELAY_ADDRESS: IPv4 literal
  kRelayPort,     // relay_port, SOLVANEXUS_RELAY_PORT: 1-65535
  kServiceHost,   // service_host, SOLVANEXUS_SERVICE_HOST: DNS name or IPv4
  kServicePort,   // service_port, SOLVANEXUS_SERVICE_PORT: 1-65535
  kServiceCa,     // service_ca, SOLVANEXUS_SERVICE_CA: absolute path of a PEM
  kDefaultMode,   // default_mode, SOLVANEXUS_DEFAULT_MODE: LAN or Internet
};
inline constexpr std::size_t kConfigKeyCount = 6;

std::string_view ConfigKeyName(ConfigKey key);
std::string_view ConfigVariableName(ConfigKey key);

// Where a value came from; a setting with no value uses the build's default.
enum class ConfigOrigin { kBuild, kMachineFile, kUserFile, kEnvironment };

struct ConfigValue {
  std::string value;  // Validated; default_mode is "LAN" or "Internet".
  ConfigOrigin origin = ConfigOrigin::kBuild;
  std::string where;  // The file's path or the variable's name.
};

// Values found in the files and the environment; unset keys are nullopt.
struct ProgramConfig {
  std::array<std::optional<ConfigValue>, kConfigKeyCount> values;

  const std::optional<ConfigValue>& Get(ConfigKey key) const {
    return values[static_cast<std::size_t>(key)];
  }
};

// Files read, lowest priority first; an empty path is skipped.
struct ConfigSources {
  std::filesystem::path machine_file;
  std::filesystem::path user_file;
};

// The machine file is SOLVANEXUS_MACHINE_CONFIG when set (tests point it
// into their own folder; empty means none), else
// /etc/solvanexus/solvanexus.conf; the user file is
// AppConfigFolder/solvanexus.conf.
ConfigSources DefaultConfigSources(const GetEnv& getenv);

// Reads `key = value` lines: blank lines and lines starting with '#' are
// skipped, the last of a repeated key wins, the user file wins over the
// machine file and the environment over both. A missing file is silent. An
// unreadable file, a file over 64 KiB, a line without '=', an unknown key or
// a bad value each give one `log` line (starting "Configuration: ") and
// leave that key to the lower layers. Never writes anything.
ProgramConfig ReadFileConfig(const ConfigSources& sources,
                             const std::function<void(std::string_view)>& log);
// Lays the environment's values over `files`, validated the same way.
ProgramConfig WithEnvironment(ProgramConfig files, const GetEnv& getenv,
                              const std::function<void(std::string_view)>& log);

// This process's configuration: the files are read once (with Log), the
// environment on every call. Thread-safe.
ProgramConfig CurrentProgramConfig();

// The value of `key`, or `build_default` when nothing set it.
ConfigValue ConfigOr(const ProgramConfig& config, ConfigKey key,
                     std::string_view build_default);

// Where a value came from, in Russian: "файл PATH", "переменная NAME" or
// "настройка сборки".
std::string DescribeConfigOrigin(const ConfigValue& value);

// Parses a port 1-65535; nullopt for anything else.
std::optional<std::uint16_t> ParseConfigPort(std::string_view text);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_PROGRAM_CONFIG_H_
