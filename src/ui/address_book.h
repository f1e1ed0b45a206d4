#ifndef SOLVANEXUS_UI_ADDRESS_BOOK_H_
#define SOLVANEXUS_UI_ADDRESS_BOOK_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_folders.h"

// The dashboard's memory of partners: recent partners, favourites and the
// LAN history, each a small text file written atomically. No Qt here: the
// window shows the lists and turns the outcomes below into its messages.
// Window thread only.
namespace solvanexus {

// An entry of the recent and favourite lists: "L:" + a private IPv4 address
// of at most 15 digits and dots, or "I:" + an Internet ID (12 of
// "0123456789ABCDEF", or "G" / "K" followed by 11 of them).
bool IsAddressEntry(std::string_view entry);
// An address of the LAN history: at most 15 digits and dots, private IPv4.
bool IsLanHistoryAddress(std::string_view address);
// A relay, public or permanent ID in its canonical (upper-case) form.
bool IsInternetId(std::string_view id);

using AddressList = std::vector<std::string>;

inline constexpr size_t kMaxAddressEntries = 32;
inline constexpr size_t kMaxLanAddresses = 12;
// A larger file is ignored entirely.
inline constexpr uintmax_t kMaxAddressFileBytes = 4096;

inline constexpr char kRecentFileName[] = "native-recent-v1.txt";
inline constexpr char kFavoritesFileName[] = "native-favorites-v1.txt";
inline constexpr char kLanHistoryFileName[] = "native-addresses.txt";

// Both insert a valid item at the front after removing every equal one and
// cut the list to its limit; an invalid item is ignored.
void AddEntry(AddressList& list, std::string_view entry);
void AddLanAddress(AddressList& list, std::string_view address);

// What a file gave. `damaged` is set when it exists but could not be read,
// was larger than 4096 bytes (then ignored entirely) or held a line that is
// not a valid item; duplicates and lines past the limit are skipped quietly.
// The file itself is never changed by reading.
struct AddressFile {
  AddressList items;
  bool damaged = false;
};
// One item per line, newest first; a line ends at LF, one trailing CR is
// dropped. Reading stops at 32 entries / 12 addresses.
AddressFile ReadEntryFile(const std::filesystem::path& path);
AddressFile ReadLanHistoryFile(const std::filesystem::path& path);

// Writes the valid items (at most 32 / 12), each followed by LF, to a
// sibling file and renames it over `path` (parents created). False on any
// failure (an empty path included); the old file then stays as it was.
bool SaveEntriesAtomically(const std::filesystem::path& path,
                           const AddressList& list);
bool SaveLanHistoryAtomically(const std::filesystem::path& path,
                              const AddressList& list);

// "Solvanexus-Support" beside the program's data folder: under
// LOCALAPPDATA, else XDG_DATA_HOME, else HOME/.local/share; nullopt when
// none is set (the lists then load empty and every save fails).
std::optional<std::filesystem::path> AddressBookFolder(const GetEnv& getenv);

// The partner box's text (first 63 characters) as an entry: tabs, blanks
// and hyphens removed; Internet mode upper-cases it and puts "I:" in front,
// LAN mode "L:". The result may be invalid.
std::string CurrentPartnerEntry(std::string_view partner_text, bool internet);

// The three lists and the active tab. Saves go to the files at once; a
// failed save of recent or LAN history is only logged ("Не удалось
// сохранить недавние ПК.", "Не удалось сохранить список IP-адресов."),
// a failed save of favourites or after a removal is returned so the window
// can tell the user, and the list then stays as it was.
class AddressBook {
 public:
  enum class Change { kDone, kInvalid, kSaveFailed };

  explicit AddressBook(std::optional<std::filesystem::path> folder);

  // LAN history, recent, favourites from their files; without a recent
  // file, every LAN history address becomes an "L:" entry, newest in front.
  // Each damaged file is logged and left as it is (its list starts empty or
  // partial and replaces the file only with the next change).
  void Load();

  // A successful connection's entry ("I:" or "L:"); an invalid one is
  // ignored. An "L:" address also joins the LAN history.
  void RememberSuccessfulPeer(std::string_view entry);
  // Adds `entry` to the favourites, or removes it when it is there.
  Change ToggleFavorite(std::string_view entry);
  // Removes every entry equal to `entry` from the active list.
  Change RemoveEntry(std::string_view entry);
  void ShowTab(bool favourites) { favourites_tab_ = favourites; }

  bool favourites_tab() const { return favourites_tab_; }
  const AddressList& active() const {
    return favourites_tab_ ? favourites_ : recent_;
  }
  const AddressList& recent() const { return recent_; }
  const AddressList& favourites() const { return favourites_; }
  const AddressList& lan_history() const { return lan_history_; }
  bool IsFavorite(std::string_view entry) const;

 private:
  std::filesystem::path FileOf(const char* name) const;

  std::optional<std::filesystem::path> folder_;
  AddressList recent_;
  AddressList favourites_;
  AddressList lan_history_;
  bool favourites_tab_ = false;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_ADDRESS_BOOK_H_
