#ifndef SOLVANEXUS_APP_LOG_H_
#define SOLVANEXUS_APP_LOG_H_

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace solvanexus {

// Points the process's log (base/log.h) at its log file. Once, before other
// threads start; any file-system failure later drops the line.
void StartFileLog();

// Lines stop being appended once the file has grown past this size.
inline constexpr std::uintmax_t kLogSizeCap = 256'000;

// Folder of the log files: "Logs" in the program's data folder
// (`AppDataFolder`); nullopt (logging off) when there is none. `getenv` is
// replaceable for tests.
std::optional<std::filesystem::path> LogDirectory(
    const std::function<const char*(const char*)>& getenv);

// "native-YYYYMMDD-PID.log" for the local date `day`.
std::string LogFileName(const std::tm& day, unsigned long pid);

// "H:M:S message\n" with unpadded decimal fields.
std::string FormatLogLine(const std::tm& now, std::string_view message);

// One log file. The path is fixed on the first Append; each line is appended
// with a fresh open/close so other processes can read the file meanwhile.
// Thread-safe.
class LogFile {
 public:
  // `directory` returns the folder or nullopt; called once, on first use.
  // `clock` returns the local time; replaceable so tests control the date.
  LogFile(std::function<std::optional<std::filesystem::path>()> directory,
          std::function<std::tm()> clock);

  void Append(std::string_view message) noexcept;

  // The file in use, or empty before the first Append or when logging is off.
  std::filesystem::path path() const;

 private:
  std::function<std::optional<std::filesystem::path>()> directory_;
  std::function<std::tm()> clock_;
  mutable std::mutex mutex_;
  bool resolved_ = false;       // Guarded by mutex_.
  std::filesystem::path path_;  // Guarded by mutex_; empty = logging off.
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_APP_LOG_H_
