/*
 * Keeps the per-user autostart as an XDG desktop entry. EntryText builds the file from
 * StartupCommandLine. IsRegistered compares the file with that text byte for byte, Register writes
 * it through ReplaceFileAtomically, and Unregister deletes it. Save failures surface as one
 * message.
 */
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/autostart.h"

namespace solvanexus {
namespace {

// A larger file is no entry of ours.
constexpr std::streamsize kMaxEntryBytes = 65536;

[[noreturn]] void FailSave() {
  throw std::runtime_error("Cannot save autostart entry");
}

}  // namespace

const char kAutostartOptionText[] = "Запускать при входе в систему";

std::string StartupCommandLine(const std::filesystem::path& executable) {
  const std::string path = executable.string();
  if (path.empty()) throw std::runtime_error("Invalid startup path");
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Inside a quoted Exec argument these would need escaping, and a line
    // break would end the key: refused rather than rewritten.
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '`' || c == '$' ||
        c == '\\' || c == '%') {
      throw std::runtime_error("Invalid startup path");
    }
  }
  // For /opt/sx/solvanexus this gives "/opt/sx/solvanexus" in double quotes followed by --startup.
  return "\"" + path + "\" --startup";
}

std::filesystem::path ExecutablePath() {
  std::vector<char> buffer(32768);
  const ssize_t length =
      readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminator and truncates silently; a result filling the whole buffer may be
  // cut short, so it is refused.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
    throw std::runtime_error("Executable path unavailable");
  }
  return std::filesystem::path(std::string(buffer.data(), length));
}

AutostartEntry::AutostartEntry(std::filesystem::path file)
    : file_(std::move(file)) {}

std::string AutostartEntry::EntryText(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Solvanexus\n"
         "Exec=" +
         StartupCommandLine(executable) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntry::IsRegistered(
    const std::filesystem::path& executable) const {
  try {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return false;
    // One byte beyond the limit is read, so a longer file yields 65537 bytes and can never equal
    // the entry text.
    std::string text(kMaxEntryBytes + 1, '\0');
    in.read(text.data(), kMaxEntryBytes + 1);
    if (in.bad()) return false;
    // gcount holds the bytes read even when the end came first and set failbit.
    text.resize(static_cast<size_t>(in.gcount()));
    // EntryText throws for a path it refuses; the catch turns that into false.
    return text == EntryText(executable);
  } catch (const std::exception&) {
    return false;
  }
}

void AutostartEntry::Register(const std::filesystem::path& executable) {
  // Built outside the try, so "Invalid startup path" reaches the caller instead of becoming a save
  // failure.
  const std::string text = EntryText(executable);
  try {
    std::filesystem::create_directories(file_.parent_path());
    ReplaceFileAtomically(file_, text);
  } catch (const std::exception&) {
    FailSave();
  }
}

void AutostartEntry::Unregister() {
  std::error_code error;
  // remove reports a missing file without setting `error`, so that case is a success.
  std::filesystem::remove(file_, error);
  if (error) FailSave();
}

std::optional<std::filesystem::path> DefaultAutostartFile(
    const GetEnv& getenv) {
  const auto config = AppConfigFolder(getenv);
  if (!config) return std::nullopt;
  // parent_path drops the "Solvanexus" component: HOME/.config/Solvanexus gives
  // HOME/.config/autostart/solvanexus.desktop.
  return config->parent_path() / "autostart" / "solvanexus.desktop";
}

}  // namespace solvanexus
