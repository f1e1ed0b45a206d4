/*
 * Reads the program's settings in layers: ReadFileConfig fills one ProgramConfig from the machine
 * file and then the user file, and WithEnvironment lays the environment variables over the result.
 * Each layer writes a key's slot only through Set, which validates and normalises the text first.
 * Invalid text only produces a log line and leaves whatever a lower layer or earlier line stored.
 * CurrentProgramConfig reads the file layer once per process, rereads the environment on every
 * call, and prints each distinct environment log line only once.
 */
#include "platform/program_config.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "base/log.h"

namespace solvanexus {
namespace {

// ReadFile asks for one byte more than this, so a larger file is detected instead of being
// silently cut off.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
// Shown keeps at most this many characters of a value and then appends "...".
constexpr std::size_t kMaxShownValue = 80;

// Per-key names: `name` is the key in the file, and `variable` is the environment variable.
struct KeyInfo {
  std::string_view name;
  std::string_view variable;
  std::string_view expected;  // Completes "... is not ".
};

// Indexed by static_cast<size_t>(ConfigKey), so the entries must stay in the enum's order.
constexpr std::array<KeyInfo, kConfigKeyCount> kKeys{{
    {"relay_address", "SOLVANEXUS_RELAY_ADDRESS", "an IPv4 address"},
    {"relay_port", "SOLVANEXUS_RELAY_PORT", "a port (1-65535)"},
    {"service_host", "SOLVANEXUS_SERVICE_HOST", "a host name"},
    {"service_port", "SOLVANEXUS_SERVICE_PORT", "a port (1-65535)"},
    {"service_ca", "SOLVANEXUS_SERVICE_CA", "an absolute file path"},
    {"default_mode", "SOLVANEXUS_DEFAULT_MODE", "LAN or Internet"},
}};

// Strips spaces, tabs and carriage returns at both ends, so CRLF files and "key = value" spacing
// both work. A line of only whitespace gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Log lines carry only printable ASCII and a bounded part of the value.
std::string Shown(std::string_view value) {
  std::string shown;
  for (char c : value.substr(0, kMaxShownValue)) {
    // Any byte outside 0x20-0x7e becomes '?', whether char is signed or not. This covers control
    // characters and every byte of a UTF-8 sequence.
    shown += c >= 0x20 && c < 0x7f ? c : '?';
  }
  if (value.size() > kMaxShownValue) shown += "...";
  return shown;
}

bool IsIpv4(std::string_view text) {
  int parts = 0;
  while (true) {
    const auto dot = text.find('.');
    // With no dot left, substr(0, npos) takes the rest of the text as the last part.
    const std::string_view part = text.substr(0, dot);
    unsigned number = 0;
    const auto [end, error] =
        std::from_chars(part.data(), part.data() + part.size(), number);
    if (part.empty() || part.size() > 3 || error != std::errc() ||
        end != part.data() + part.size() || number > 255 ||
        (part.size() > 1 && part[0] == '0')) {
      return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// Labels are letters, digits and inner hyphens, 1-63 characters each, in at most 253 characters
// overall. Empty labels (a leading, doubled or trailing dot) are refused. All-digit labels pass,
// so an IPv4 literal is accepted as a host as well.
bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      // A label may not be empty, and may not end with a hyphen before its dot.
      if (label == 0 || text[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9');
    // A hyphen is refused as the first character of a label.
    if (!letter && (c != '-' || label == 0)) return false;
    if (++label > 63) return false;
  }
  // The loop never sees the end of the last label, so a trailing dot or hyphen is caught here.
  return text.back() != '.' && text.back() != '-';
}

// The value as stored, or nullopt when `key` does not accept `text`.
std::optional<std::string> Validate(ConfigKey key, std::string_view text) {
  // Returns the form to store. Ports are parsed and printed back, so "0080" is stored as "80".
  // default_mode is matched without regard to ASCII case and stored as "LAN" or "Internet".
  switch (key) {
    case ConfigKey::kRelayAddress:
      if (IsIpv4(text)) return std::string(text);
      break;
    case ConfigKey::kRelayPort:
    case ConfigKey::kServicePort:
      if (const auto port = ParseConfigPort(text)) {
        return std::to_string(*port);
      }
      break;
    case ConfigKey::kServiceHost:
      if (IsHostName(text)) return std::string(text);
      break;
    case ConfigKey::kServiceCa:
      // Only the shape is checked: an absolute path with no NUL byte. The file itself is not
      // opened here.
      if (!text.empty() && text.front() == '/' &&
          text.find('\0') == std::string_view::npos) {
        return std::string(text);
      }
      break;
    case ConfigKey::kDefaultMode: {
      std::string lower;
      for (char c : text) {
        lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      }
      if (lower == "lan") return "LAN";
      if (lower == "internet") return "Internet";
      break;
    }
  }
  return std::nullopt;
}

void Set(ProgramConfig& config, ConfigKey key, std::string_view text,
         ConfigOrigin origin, const std::string& where,
         const std::string& place,
         const std::function<void(std::string_view)>& log) {
  // `where` is kept in the stored value; `place` (file and line, or the variable) appears only in
  // the log line.
  const KeyInfo& info = kKeys[static_cast<std::size_t>(key)];
  // A valid value replaces the slot outright, so a later line or a higher layer wins over what was
  // there.
  if (auto value = Validate(key, text)) {
    config.values[static_cast<std::size_t>(key)] =
        ConfigValue{std::move(*value), origin, where};
    return;
  }
  log("Configuration: " + place + ": " + std::string(info.name) + " \"" +
      Shown(text) + "\" is not " + std::string(info.expected) +
      "; the default stays");
}

// Exact, case-sensitive match against the file key names.
std::optional<ConfigKey> KeyNamed(std::string_view name) {
  for (std::size_t i = 0; i < kConfigKeyCount; ++i) {
    if (kKeys[i].name == name) return static_cast<ConfigKey>(i);
  }
  return std::nullopt;
}

void ReadFile(ProgramConfig& config, const std::filesystem::path& path,
              ConfigOrigin origin,
              const std::function<void(std::string_view)>& log) {
  if (path.empty()) return;
  std::error_code error;
  // exists with an error_code returns false on an error as well, so a path that cannot be checked
  // is skipped as silently as a missing one.
  if (!std::filesystem::exists(path, error)) return;
  const std::string where = path.string();
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) {
    // gcount shrinks the buffer to what was actually read.
    text.resize(kMaxFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  // A short read sets failbit together with eofbit, so only a failure without end of file counts
  // as unreadable. A file that failed to open also lands here.
  if (!in && !in.eof()) {
    log("Configuration: " + Shown(where) + " cannot be read; ignored");
    return;
  }
  if (text.size() > kMaxFileBytes) {
    log("Configuration: " + Shown(where) + " is larger than 64 KiB; ignored");
    return;
  }
  std::string_view rest = text;
  // Line numbers count blank and comment lines too, starting at 1, so the logged positions match
  // the file.
  for (int number = 1; !rest.empty(); ++number) {
    const auto end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end + 1);
    // '#' starts a comment only as the first character after trimming; further into a line it is
    // part of the value.
    if (line.empty() || line.front() == '#') continue;
    const std::string place = Shown(where) + " line " + std::to_string(number);
    // Splits at the first '=', so the value itself may contain '='.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      log("Configuration: " + place + ": not a key = value line; ignored");
      continue;
    }
    const std::string_view name = Trim(line.substr(0, equals));
    const auto key = KeyNamed(name);
    if (!key) {
      log("Configuration: " + place + ": unknown key \"" + Shown(name) +
          "\"; ignored");
      continue;
    }
    // An empty value reaches Validate and fails for every key, so it is logged as a bad value.
    Set(config, *key, Trim(line.substr(equals + 1)), origin, where, place, log);
  }
}

}  // namespace

std::string_view ConfigKeyName(ConfigKey key) {
  return kKeys[static_cast<std::size_t>(key)].name;
}

std::string_view ConfigVariableName(ConfigKey key) {
  return kKeys[static_cast<std::size_t>(key)].variable;
}

// The whole text must be decimal digits: from_chars takes no sign or spaces here. "0" and "65536"
// give nullopt, a number too large for unsigned sets an error, and "443x" fails the end check.
std::optional<std::uint16_t> ParseConfigPort(std::string_view text) {
  unsigned number = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() ||
      end != text.data() + text.size() || number == 0 || number > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(number);
}

ConfigSources DefaultConfigSources(const GetEnv& getenv) {
  ConfigSources sources;
  // A variable set but empty gives an empty path, which ReadFile skips.
  if (const char* machine = getenv("SOLVANEXUS_MACHINE_CONFIG")) {
    sources.machine_file = machine;
  } else {
    sources.machine_file = "/etc/solvanexus/solvanexus.conf";
  }
  // user_file stays empty, and is skipped, when AppConfigFolder gives no folder.
  if (const auto folder = AppConfigFolder(getenv)) {
    sources.user_file = *folder / "solvanexus.conf";
  }
  return sources;
}

ProgramConfig ReadFileConfig(const ConfigSources& sources,
                             const std::function<void(std::string_view)>& log) {
  ProgramConfig config;
  // The machine file is read first, so the user file's lines overwrite it.
  ReadFile(config, sources.machine_file, ConfigOrigin::kMachineFile, log);
  ReadFile(config, sources.user_file, ConfigOrigin::kUserFile, log);
  return config;
}

ProgramConfig WithEnvironment(
    ProgramConfig files, const GetEnv& getenv,
    const std::function<void(std::string_view)>& log) {
  for (std::size_t i = 0; i < kConfigKeyCount; ++i) {
    const std::string variable(kKeys[i].variable);
    // Both `where` and `place` become the variable's name in Set.
    const char* text = getenv(variable.c_str());
    // An empty variable counts as unset, as the folder variables do.
    if (text == nullptr || *text == '\0') continue;
    Set(files, static_cast<ConfigKey>(i), text, ConfigOrigin::kEnvironment,
        variable, variable, log);
  }
  return files;
}

ProgramConfig CurrentProgramConfig() {
  // Initialised once, on the first call and thread-safely; the files' log lines go straight to
  // Log.
  static const ProgramConfig files = [] {
    const GetEnv getenv = [](const char* name) { return std::getenv(name); };
    return ReadFileConfig(DefaultConfigSources(getenv), Log);
  }();
  // The environment is read on every connection and report refresh; a bad
  // variable is logged once, not each time.
  static std::mutex mutex;
  // Every distinct environment log line printed so far; the lambda reaches it under `mutex`.
  static std::set<std::string> logged;
  return WithEnvironment(
      files, [](const char* name) { return std::getenv(name); },
      [](std::string_view line) {
        const std::lock_guard lock(mutex);
        // Only a line not seen before is printed, so changing a variable to another bad value logs
        // again.
        if (logged.emplace(line).second) Log(line);
      });
}

ConfigValue ConfigOr(const ProgramConfig& config, ConfigKey key,
                     std::string_view build_default) {
  // A set value keeps its own origin; otherwise the build default is reported with an empty
  // `where`.
  if (const auto& value = config.Get(key)) return *value;
  return ConfigValue{std::string(build_default), ConfigOrigin::kBuild, ""};
}

std::string DescribeConfigOrigin(const ConfigValue& value) {
  // kBuild breaks out of the switch, and so would any value outside the enum; both get the build
  // text.
  switch (value.origin) {
    case ConfigOrigin::kMachineFile:
    case ConfigOrigin::kUserFile:
      return "файл " + value.where;
    case ConfigOrigin::kEnvironment:
      return "переменная " + value.where;
    case ConfigOrigin::kBuild:
      break;
  }
  return "настройка сборки";
}

}  // namespace solvanexus
