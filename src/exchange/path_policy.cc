#include "exchange/path_policy.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/fail.h"
#include "base/hex.h"
#include "base/random.h"
#include "base/text_conversion.h"

namespace solvanexus {
namespace {

// The components of an absolute path, "." and empty ones dropped.
std::vector<std::string> SplitLocalPath(std::string_view path) {
  if (path.empty() || path.front() != '/' ||
      path.size() > kMaxTransferPathBytes) {
    Fail("Use a local drive path");
  }
  if (HasControlCharacter(path)) Fail("Invalid file path");
  try {
    Utf8ToUtf16(path);
  } catch (const TextConversionError&) {
    Fail("Invalid file path");
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") Fail("Invalid path component");
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

struct Walk {
  std::string path;   // Normalised.
  FileHandle parent;  // The folder holding the last component.
  EntryType last = EntryType::kMissing;
};

// Checks every component of `path` from the root down, each looked at
// without following links relative to its parent's handle.
Walk WalkPath(std::string_view path, PathMode mode) {
  const std::vector<std::string> parts = SplitLocalPath(path);
  Walk walk;
  walk.parent = OpenRootFolder();
  if (!walk.parent.valid()) Fail("Path not found");
  walk.last = EntryType::kFolder;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool is_last = i + 1 == parts.size();
    walk.path += "/" + parts[i];
    if (i > 0) {
      // Descend into the previous component, refusing a link swapped in
      // since it was looked at.
      FileHandle next;
      switch (OpenInFolder(walk.parent, parts[i - 1], OpenAs::kWalk, next)) {
        case OpenResult::kOpened:
          break;
        case OpenResult::kLink:
          Fail("Links are not allowed for file transfer");
        case OpenResult::kFailed:
          Fail("Path not found");
      }
      walk.parent = std::move(next);
    }
    const EntryType type = StatusInFolder(walk.parent, parts[i]).type;
    if (type == EntryType::kMissing && is_last &&
        mode == PathMode::kMayBeMissing) {
      walk.last = type;
      break;
    }
    if (type == EntryType::kMissing || type == EntryType::kUnreadable) {
      Fail("Path not found");
    }
    if (type == EntryType::kLink) {
      Fail("Links are not allowed for file transfer");
    }
    if (type == EntryType::kOther) Fail("Device names are not allowed");
    if (!is_last && type != EntryType::kFolder) Fail("Path not found");
    walk.last = type;
  }
  if (walk.path.empty()) walk.path.push_back('/');
  return walk;
}

// The last component of a normalised path ("" for "/").
std::string LastName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool IsRealFolder(const std::string& path) {
  try {
    OpenTransferFolder(path);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// XDG_DOWNLOAD_DIR from a user-dirs.dirs file: a line
// XDG_DOWNLOAD_DIR="$HOME/Downloads" or ="/absolute/path".
std::optional<std::string> XdgDownloadDir(const std::string& file,
                                          const std::string& home) {
  std::ifstream in(file);
  std::string line;
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(in, line)) {
    if (!line.starts_with(kKey) || !line.ends_with('"')) continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.starts_with("$HOME/")) return home + value.substr(5);
    if (value.starts_with('/')) return value;
  }
  return std::nullopt;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

bool IsDeviceStem(std::u16string_view component) {
  std::u16string stem(component.substr(0, component.find(u'.')));
  std::transform(stem.begin(), stem.end(), stem.begin(), Upper);
  if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL") {
    return true;
  }
  return stem.size() == 4 &&
         (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) &&
         stem[3] >= u'0' && stem[3] <= u'9';
}

}  // namespace

std::string CheckTransferPath(std::string_view path, PathMode mode) {
  return WalkPath(path, mode).path;
}

FileHandle OpenTransferFolder(std::string_view path) {
  Walk walk = WalkPath(path, PathMode::kMustExist);
  if (walk.last != EntryType::kFolder) Fail("Not a folder");
  const std::string name = LastName(walk.path);
  FileHandle folder;
  switch (OpenInFolder(walk.parent, name.empty() ? "." : name, OpenAs::kListing,
                       folder)) {
    case OpenResult::kOpened:
      return folder;
    case OpenResult::kLink:
      Fail("Links are not allowed for file transfer");
    case OpenResult::kFailed:
      break;
  }
  Fail("Not a folder");
}

TransferSource OpenTransferSource(std::string_view path, uint64_t max_size) {
  Walk walk = WalkPath(path, PathMode::kMustExist);
  if (walk.last == EntryType::kFolder) {
    Fail("Select a file; folders can be opened");
  }
  TransferSource source;
  source.name = LastName(walk.path);
  if (OpenInFolder(walk.parent, source.name, OpenAs::kReading, source.file) !=
      OpenResult::kOpened) {
    Fail("Cannot open source file");
  }
  const EntryStatus status = StatusOf(source.file);
  if (status.type != EntryType::kFile || status.size > max_size) {
    Fail("File exceeds 2 GB or is unavailable");
  }
  source.size = status.size;
  return source;
}

std::vector<FolderEntry> ListFolder(std::string_view path) {
  const FileHandle folder = OpenTransferFolder(path);
  std::vector<std::pair<std::u16string, FolderEntry>> found;
  const bool complete = ForEachEntry(
      folder, [&](const std::string& name, const EntryStatus& status) {
        const bool is_folder = status.type == EntryType::kFolder;
        if (!is_folder && status.type != EntryType::kFile) return true;
        if (HasControlCharacter(name)) return true;  // Never transferred.
        std::u16string key;
        try {
          key = Utf8ToUtf16(name);  // A name the wire cannot carry is skipped.
        } catch (const TextConversionError&) {
          return true;
        }
        found.push_back({std::move(key), {name, is_folder, status.size}});
        return found.size() < kMaxFolderEntries;
      });
  if (!complete) Fail("Cannot read folder");
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.second.is_folder != b.second.is_folder) return a.second.is_folder;
    return a.first < b.first;
  });
  std::vector<FolderEntry> entries;
  entries.reserve(found.size());
  for (auto& item : found) entries.push_back(std::move(item.second));
  return entries;
}

std::string DefaultExchangeFolder(const GetEnv& getenv) {
  const char* home_env = getenv("HOME");
  if (!home_env || !*home_env) return "/";
  const std::string home = home_env;
  const char* config = getenv("XDG_CONFIG_HOME");
  const std::string dirs_file =
      (config && *config ? std::string(config) : home + "/.config") +
      "/user-dirs.dirs";
  if (auto xdg = XdgDownloadDir(dirs_file, home); xdg && IsRealFolder(*xdg)) {
    return CheckTransferPath(*xdg, PathMode::kMustExist);
  }
  for (const std::string& candidate : {home + "/Downloads", home}) {
    if (IsRealFolder(candidate)) {
      return CheckTransferPath(candidate, PathMode::kMustExist);
    }
  }
  return "/";
}

std::u16string CheckWindowsTransferPath(std::u16string_view path) {
  auto is_separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= u'A' && path[0] <= u'Z') ||
                      (path[0] >= u'a' && path[0] <= u'z')) &&
                     path[1] == u':' && is_separator(path[2]);
  if (path.size() < 3 || path.size() > 239 || !drive) {
    Fail("Use a local drive path");
  }
  if (path.substr(2).find_first_of(u"*?\"<>|:") != std::u16string_view::npos) {
    Fail("Invalid file path");
  }
  // Lexical normalisation: repeated separators and "." dropped, ".." takes
  // the previous component away; a trailing separator leaves an empty last
  // component.
  std::vector<std::u16string> parts;
  size_t start = 3;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::u16string_view part = path.substr(start, end - start);
    const bool at_end = end >= path.size();
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != u"." && (!part.empty() || (at_end && start > 3))) {
      parts.emplace_back(part);
    }
    if (at_end) break;
    start = end + 1;
  }
  std::u16string normal(path.substr(0, 2));
  normal += u'\\';
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::u16string& part = parts[i];
    if (IsDeviceStem(part)) Fail("Device names are not allowed");
    if (part.empty() || part.back() == u'.' || part.back() == u' ') {
      Fail("Invalid path component");
    }
    if (i > 0) normal += u'\\';
    normal += part;
  }
  return normal;
}

bool HasControlCharacter(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

namespace {
constexpr std::string_view kTempPrefix = ".solvanexus-";
constexpr std::string_view kTempSuffix = ".part";
constexpr size_t kTempHexDigits = 64;
}  // namespace

std::string NewTemporaryTransferName() {
  uint8_t random[kTempHexDigits / 2];
  FillRandom(random);
  return std::string(kTempPrefix) + ToLowerHex(random) +
         std::string(kTempSuffix);
}

bool IsTemporaryTransferName(std::string_view name) {
  return name.size() ==
             kTempPrefix.size() + kTempHexDigits + kTempSuffix.size() &&
         name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix) &&
         IsLowerHex(name.substr(kTempPrefix.size(), kTempHexDigits),
                    kTempHexDigits);
}

std::string LexicalPath(std::string_view path) {
  if (path.empty() || path.front() != '/') Fail("Use a local drive path");
  if (HasControlCharacter(path)) Fail("Invalid file path");
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normal;
  for (std::string_view part : parts) {
    normal += '/';
    normal += part;
  }
  return normal.empty() ? "/" : normal;
}

bool IsInsideFolder(std::string_view path, std::string_view folder) {
  if (folder == "/") return true;
  return path.starts_with(folder) &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

namespace {

// The path as written and where it leads on disk.
std::pair<std::string, std::string> BothForms(std::string_view path) {
  std::string lexical = LexicalPath(path);
  std::string resolved = ResolvedPath(lexical);
  return {std::move(lexical), std::move(resolved)};
}

bool InsideEither(const std::pair<std::string, std::string>& path,
                  std::string_view folder) {
  const auto [lexical, resolved] = BothForms(folder);
  return IsInsideFolder(path.first, lexical) ||
         IsInsideFolder(path.second, resolved) ||
         IsInsideFolder(path.second, lexical);
}

}  // namespace

bool IsProgramPath(const PeerAccess& access, std::string_view path) {
  const auto forms = BothForms(path);
  return std::ranges::any_of(
      access.program_folders,
      [&](const std::string& folder) { return InsideEither(forms, folder); });
}

void CheckPeerPath(const PeerAccess& access, std::string_view path) {
  const auto forms = BothForms(path);
  if (!access.exchange_folder.empty()) {
    const auto [lexical, resolved] = BothForms(access.exchange_folder);
    if (!IsInsideFolder(forms.first, lexical) ||
        !IsInsideFolder(forms.second, resolved)) {
      Fail("Path outside the exchange folder");
    }
  }
  if (IsProgramPath(access, path)) Fail("Program data is not shared");
}

std::vector<std::string> ProgramDataFolders(const GetEnv& getenv) {
  std::vector<std::string> folders;
  for (const auto& folder : {AppConfigFolder(getenv), AppDataFolder(getenv)}) {
    if (folder && folder->is_absolute()) {
      folders.push_back(LexicalPath(folder->string()));
    }
  }
  return folders;
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace solvanexus
