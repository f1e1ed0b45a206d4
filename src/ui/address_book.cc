/*
 * Validates, reads and writes the dashboard's three partner lists and keeps them in AddressBook.
 * Each list kind pairs a validator with a size limit, and the shared ReadFile, Save and AddFront
 * helpers take that pair. Recent and favourite entries follow IsAddressEntry with a limit of 32,
 * while the LAN history follows IsLanHistoryAddress with a limit of 12. AddressBook fills all
 * three in Load. Each change then builds the new list and saves it; for favourites and removals,
 * the new list is kept only when the save succeeds.
 */
#include "ui/address_book.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "base/log.h"
#include "net/endpoints.h"
#include "platform/atomic_file.h"

namespace solvanexus {
namespace {

bool IsUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

using Validator = bool (*)(std::string_view);

// Puts `item` in front of `list` (every equal item removed first), keeping
// at most `limit` items.
void AddFront(AddressList& list, std::string_view item, size_t limit) {
  // Example with limit 3: [A, B, C] plus B gives [B, A, C]; plus D gives [D, A, B], because C is
  // cut.
  std::erase(list, item);
  list.insert(list.begin(), std::string(item));
  if (list.size() > limit) list.resize(limit);
}

void Add(AddressList& list, std::string_view item, Validator valid,
         size_t limit) {
  if (valid(item)) AddFront(list, item, limit);
}

AddressFile ReadFile(const std::filesystem::path& path, Validator valid,
                     size_t limit) {
  AddressFile result;
  std::error_code error;
  // A missing file gives an empty, undamaged list; only a failing existence check marks it
  // damaged.
  if (!std::filesystem::exists(path, error)) {
    result.damaged = static_cast<bool>(error);
    return result;
  }
  const uintmax_t size = std::filesystem::file_size(path, error);
  std::ifstream file(path, std::ios::binary);
  // If the size cannot be read or exceeds kMaxAddressFileBytes, the whole file is rejected before
  // anything is read.
  if (error || size > kMaxAddressFileBytes || !file) {
    result.damaged = true;
    return result;
  }
  std::string text(static_cast<size_t>(size), '\0');
  // The file may change under us: read at most the checked size.
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) {
    result.damaged = true;
    return result;
  }
  // If the file shrank after the size check, fewer bytes arrive, and the text is cut to what was
  // really read.
  text.resize(static_cast<size_t>(file.gcount()));
  size_t start = 0;
  // Invalid lines mark the file damaged but do not count toward the limit, and lines after the
  // limit is reached are never checked. A final LF ends the loop without producing an empty line,
  // but an empty line anywhere else is invalid.
  while (start < text.size() && result.items.size() < limit) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    // A duplicate line is dropped, so the first and newest position of each item is the one kept.
    if (!valid(line)) {
      result.damaged = true;
    } else if (std::find(result.items.begin(), result.items.end(), line) ==
               result.items.end()) {
      result.items.emplace_back(line);
    }
  }
  return result;
}

bool Save(const std::filesystem::path& path, const AddressList& list,
          Validator valid, size_t limit) {
  // FileOf gives an empty path when there is no folder, so every save then fails here without
  // touching the disk.
  if (path.empty()) return false;
  std::string text;
  size_t written = 0;
  for (const std::string& item : list) {
    if (written == limit) break;
    // Invalid items are skipped without being counted, so up to limit valid items are written.
    if (!valid(item)) continue;
    text += item;
    text += '\n';
    ++written;
  }
  try {
    // Any exception from creating the folders or from the atomic replace becomes a false result.
    std::filesystem::create_directories(path.parent_path());
    ReplaceFileAtomically(path, text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void ReportDamage(const AddressFile& file, const char* name) {
  if (file.damaged) {
    Log(std::string("Address book file damaged, left unchanged: ") + name);
  }
}

}  // namespace

bool IsInternetId(std::string_view id) {
  if (id.size() != 12) return false;
  // A leading G or K is skipped before the hex check, so "G" plus 11 hex digits passes, and so do
  // 12 plain hex digits; lower-case letters never pass.
  const size_t first = id[0] == 'G' || id[0] == 'K' ? 1 : 0;
  return std::all_of(id.begin() + first, id.end(), IsUpperHex);
}

bool IsLanHistoryAddress(std::string_view address) {
  // The cheap length and character checks run before IsPrivateIpv4 sees the text.
  return address.size() <= 15 &&
         std::all_of(
             address.begin(), address.end(),
             [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
         lan::IsPrivateIpv4(address);
}

bool IsAddressEntry(std::string_view entry) {
  // Entries of two characters or fewer are rejected, so at least one character must follow the
  // prefix.
  if (entry.size() <= 2 || entry[1] != ':') return false;
  if (entry[0] == 'L') return IsLanHistoryAddress(entry.substr(2));
  if (entry[0] == 'I') return IsInternetId(entry.substr(2));
  return false;
}

void AddEntry(AddressList& list, std::string_view entry) {
  Add(list, entry, IsAddressEntry, kMaxAddressEntries);
}

void AddLanAddress(AddressList& list, std::string_view address) {
  Add(list, address, IsLanHistoryAddress, kMaxLanAddresses);
}

AddressFile ReadEntryFile(const std::filesystem::path& path) {
  return ReadFile(path, IsAddressEntry, kMaxAddressEntries);
}

AddressFile ReadLanHistoryFile(const std::filesystem::path& path) {
  return ReadFile(path, IsLanHistoryAddress, kMaxLanAddresses);
}

bool SaveEntriesAtomically(const std::filesystem::path& path,
                           const AddressList& list) {
  return Save(path, list, IsAddressEntry, kMaxAddressEntries);
}

bool SaveLanHistoryAtomically(const std::filesystem::path& path,
                              const AddressList& list) {
  return Save(path, list, IsLanHistoryAddress, kMaxLanAddresses);
}

std::optional<std::filesystem::path> AddressBookFolder(const GetEnv& getenv) {
  const auto data = AppDataFolder(getenv);
  if (!data) return std::nullopt;
  // The book's folder is a sibling of the data folder, not a folder inside it.
  return data->parent_path() / "Solvanexus-Support";
}

std::string CurrentPartnerEntry(std::string_view partner_text, bool internet) {
  std::string entry = internet ? "I:" : "L:";
  // The text is cut by bytes before separators are dropped. Example: "ab12 cd-34" gives
  // "I:AB12CD34" in Internet mode and "L:ab12cd34" in LAN mode.
  for (const char c : partner_text.substr(0, 63)) {
    if (c == '\t' || c == ' ' || c == '-') continue;
    // Subtracting 32 turns ASCII a to z into A to Z.
    entry += internet && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return entry;
}

AddressBook::AddressBook(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)) {}

std::filesystem::path AddressBook::FileOf(const char* name) const {
  return folder_ ? *folder_ / name : std::filesystem::path();
}

void AddressBook::Load() {
  // Clearing first means a second Load never mixes old and new items; with no folder, all three
  // lists stay empty.
  recent_.clear();
  favourites_.clear();
  lan_history_.clear();
  if (!folder_) return;
  const AddressFile lan = ReadLanHistoryFile(FileOf(kLanHistoryFileName));
  ReportDamage(lan, kLanHistoryFileName);
  lan_history_ = lan.items;
  const std::filesystem::path recent_path = FileOf(kRecentFileName);
  std::error_code error;
  // Migration happens only when the recent file is known to be absent; a failing existence check
  // falls through to reading, which reports the file as damaged.
  if (!std::filesystem::exists(recent_path, error) && !error) {
    for (auto it = lan_history_.rbegin(); it != lan_history_.rend(); ++it) {
      AddEntry(recent_, "L:" + *it);
    }
  } else {
    const AddressFile recent = ReadEntryFile(recent_path);
    ReportDamage(recent, kRecentFileName);
    recent_ = recent.items;
  }
  const AddressFile favourites = ReadEntryFile(FileOf(kFavoritesFileName));
  ReportDamage(favourites, kFavoritesFileName);
  favourites_ = favourites.items;
}

void AddressBook::RememberSuccessfulPeer(std::string_view entry) {
  if (!IsAddressEntry(entry)) return;
  // The in-memory lists change even when the save that follows fails.
  AddEntry(recent_, entry);
  if (!SaveEntriesAtomically(FileOf(kRecentFileName), recent_)) {
    Log("Не удалось сохранить недавние ПК.");
  }
  if (entry[0] != 'L') return;
  // Only "L:" entries get here, so the text after the prefix is an address that IsAddressEntry has
  // already checked.
  AddLanAddress(lan_history_, entry.substr(2));
  if (!SaveLanHistoryAtomically(FileOf(kLanHistoryFileName), lan_history_)) {
    Log("Не удалось сохранить список IP-адресов.");
  }
}

AddressBook::Change AddressBook::ToggleFavorite(std::string_view entry) {
  if (!IsAddressEntry(entry)) return Change::kInvalid;
  // Working on a copy leaves favourites_ unchanged when the save fails. Adding to a full list
  // drops its oldest entry.
  AddressList copy = favourites_;
  if (IsFavorite(entry)) {
    std::erase(copy, entry);
  } else {
    AddEntry(copy, entry);
  }
  if (!SaveEntriesAtomically(FileOf(kFavoritesFileName), copy)) {
    return Change::kSaveFailed;
  }
  favourites_ = std::move(copy);
  return Change::kDone;
}

AddressBook::Change AddressBook::RemoveEntry(std::string_view entry) {
  if (!IsAddressEntry(entry)) return Change::kInvalid;
  AddressList copy = active();
  std::erase(copy, entry);
  // The file is chosen from the same flag that active() read, so the list that is edited and the
  // file that is written always match.
  const char* name = favourites_tab_ ? kFavoritesFileName : kRecentFileName;
  if (!SaveEntriesAtomically(FileOf(name), copy)) return Change::kSaveFailed;
  (favourites_tab_ ? favourites_ : recent_) = std::move(copy);
  return Change::kDone;
}

bool AddressBook::IsFavorite(std::string_view entry) const {
  return std::find(favourites_.begin(), favourites_.end(), entry) !=
         favourites_.end();
}

}  // namespace solvanexus
