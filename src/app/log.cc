/*
 * Writes the process log to a per-date, per-process file under the data folder's Logs directory.
 * LogFile resolves its path lazily on the first Append, under its mutex, and keeps it; an empty
 * path leaves logging off. StartFileLog builds one static LogFile and routes base logging to it.
 */
#include "app/log.h"

#include <cstdlib>
#include <fstream>

#include "base/log.h"
#include "platform/app_folders.h"
#include "platform/process_info.h"

namespace solvanexus {
namespace {

constexpr auto kOwnerFolder = std::filesystem::perms::owner_all;
constexpr auto kOwnerFile =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

std::tm LocalNow() { return LocalTime(std::time(nullptr)); }

}  // namespace

std::optional<std::filesystem::path> LogDirectory(
    const std::function<const char*(const char*)>& getenv) {
  auto folder = AppDataFolder(getenv);
  if (!folder) return std::nullopt;
  return *folder / "Logs";
}

std::string LogFileName(const std::tm& day, unsigned long pid) {
  char name[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the adjustments.
  std::snprintf(name, sizeof(name), "native-%04d%02d%02d-%lu.log",
                day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, pid);
  return name;
}

std::string FormatLogLine(const std::tm& now, std::string_view message) {
  std::string line = std::to_string(now.tm_hour) + ":" +
                     std::to_string(now.tm_min) + ":" +
                     std::to_string(now.tm_sec) + " ";
  line.append(message);
  line.push_back('\n');
  return line;
}

LogFile::LogFile(
    std::function<std::optional<std::filesystem::path>()> directory,
    std::function<std::tm()> clock)
    : directory_(std::move(directory)), clock_(std::move(clock)) {}

void LogFile::Append(std::string_view message) noexcept {
  try {
    std::lock_guard lock(mutex_);
    // Resolved once even when the folder is missing or fails, so a bad folder is not retried on
    // every line.
    if (!resolved_) {
      resolved_ = true;
      if (auto dir = directory_()) {
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        // The log tells what the user did: the owner's alone.
        if (!ec) std::filesystem::permissions(*dir, kOwnerFolder, ec);
        if (!ec) {
          path_ = *dir / LogFileName(clock_(), CurrentProcessId());
        }
      }
    }
    if (path_.empty()) return;
    std::error_code ec;
    auto size = std::filesystem::file_size(path_, ec);
    if (ec) {
      // A missing file only means this is its first line. Any other error drops the line.
      if (ec != std::errc::no_such_file_or_directory) return;
      size = 0;
    }
    // The size is checked before writing, so the file can end up one line past kLogSizeCap.
    if (size > kLogSizeCap) return;
    std::string line = FormatLogLine(clock_(), message);
    std::ofstream file(path_, std::ios::binary | std::ios::app);
    // Opening the stream creates a new file, so its permissions can be narrowed only after that.
    if (size == 0) std::filesystem::permissions(path_, kOwnerFile, ec);
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
  } catch (...) {
    // Logging never fails its caller.
  }
}

std::filesystem::path LogFile::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void StartFileLog() {
  // A function-local static is built once and lives until exit, so the sink's reference to it
  // stays valid.
  static LogFile file([] { return LogDirectory(std::getenv); }, LocalNow);
  SetLogSink([](std::string_view message) { file.Append(message); });
}

}  // namespace solvanexus
