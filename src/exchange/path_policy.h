#ifndef SOLVANEXUS_EXCHANGE_PATH_POLICY_H_
#define SOLVANEXUS_EXCHANGE_PATH_POLICY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_folders.h"
#include "platform/folder_files.h"

namespace solvanexus {

// Every local path the file exchange touches, typed by the local user or
// named by the peer, passes CheckTransferPath before anything is opened,
// created, renamed or listed. Stateless; runs on the caller's thread (the
// exchange engine's callers hold the exchange lock).
//
// Messages (std::runtime_error):
//   "Use a local drive path"  not absolute, empty, or longer than 4,095
//                             bytes
//   "Invalid file path"       a control character (U+0000-U+001F, U+007F),
//                             or text that is not UTF-8
//   "Invalid path component"  ".." left after normalising
//   "Path not found"          a missing component other than a permitted
//                             last one, or a file where a folder must be
//   "Links are not allowed for file transfer"
//                             a symbolic link anywhere on the way
//   "Device names are not allowed"
//                             a device, pipe or socket on the way
//   "Not a folder"            listing something that is not a directory

inline constexpr size_t kMaxTransferPathBytes = 4095;
inline constexpr size_t kMaxFolderEntries = 500;

enum class PathMode : uint8_t {
  kMayBeMissing = 0,  // Every component but the last must exist.
  kMustExist = 1,     // Every component, the last included, must exist.
};

// Normalises `path` lexically (repeated and trailing slashes and "."
// components dropped; ".." refused, never resolved, since a link could sit
// under it) and then checks every existing component without following
// links: each is looked at relative to its parent's open handle and opened
// from there without following a link, so a link swapped in on the way is
// refused, not followed. Only folders (and a regular file as the last
// component) pass. Returns the normalised path; "/" passes as it is.
std::string CheckTransferPath(std::string_view path, PathMode mode);

// Opens the folder at `path` (checked as CheckTransferPath with kMustExist)
// walking down without following links, so the handle is the folder that
// was checked (opened as OpenAs::kListing). Throws the messages above
// ("Not a folder" when the last component is a file).
FileHandle OpenTransferFolder(std::string_view path);

// A file opened for sending: its handle, the file's name without the folder
// and its size.
struct TransferSource {
  FileHandle file;
  std::string name;
  uint64_t size = 0;
};

// Opens the regular file at `path` (checked as CheckTransferPath with
// kMustExist) for reading without following a link, relative to the
// checked folder, so what is read is what was checked. Throws the path
// messages, "Select a file; folders can be opened", "Cannot open source file",
// and "File exceeds 2 GB or is unavailable" (not a regular file, or larger than
// `max_size`).
TransferSource OpenTransferSource(std::string_view path, uint64_t max_size);

// One entry of a folder listing: the name without the folder, whether it is
// a folder, its size in bytes (0 for folders).
struct FolderEntry {
  std::string name;
  bool is_folder = false;
  uint64_t size = 0;

  bool operator==(const FolderEntry&) const = default;
};

// The entries of the folder `path` (checked as above): at most 500, taken in
// directory order; links, entries whose status cannot be read and anything
// but regular files and folders are skipped. Sorted folders first, then by
// name in ascending order of UTF-16 code units (so "A" < "a" < "b"; a
// shorter name before a longer one that begins with it). Throws the path
// messages, "Not a folder", and "Cannot read folder" when it cannot be
// enumerated.
std::vector<FolderEntry> ListFolder(std::string_view path);

// The folder the exchange opens first: the XDG download folder
// (XDG_DOWNLOAD_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, default
// ~/.config/user-dirs.dirs; "$HOME/..." expanded) when it is a real folder
// (not a link), else ~/Downloads when that is one, else the home folder;
// "/" without HOME.
std::string DefaultExchangeFolder(const GetEnv& getenv);

// The rules a Windows peer (and the Windows build) applies to its paths, as
// a pure lexical check without any disk access: 3 to 239 UTF-16 code units;
// a drive letter, ":" and "\" or "/"; none of * ? " < > | and no further
// ":"; "." and ".." resolved lexically, then no component whose stem (text
// before the first ".", upper-cased) is CON, PRN, AUX, NUL, COM0-9 or
// LPT0-9, none empty, "..", or ending in "." or a blank. Returns the
// normalised path with "\" separators. Messages: "Use a local drive path",
// "Invalid file path", "Device names are not allowed", "Invalid path
// component".
std::u16string CheckWindowsTransferPath(std::u16string_view path);

// True when `name` may name a file in a folder: not empty, not "." or "..",
// free of "/", "\" and ":" (the rule for names both peers send).
bool IsPlainFileName(std::string_view name);

// True when `text` holds a control character (U+0000-U+001F or U+007F).
bool HasControlCharacter(std::string_view text);

// The name a file being received has until it is checked and saved:
// ".solvanexus-" + 64 lower-case hex digits + ".part". Leftovers of such
// names are deleted, so a received file may never be called like that.
std::string NewTemporaryTransferName();
bool IsTemporaryTransferName(std::string_view name);

// What of this computer the partner may name in its messages; the engine
// checks every path a peer sends with CheckPeerPath before the usual
// CheckTransferPath. Messages: "Path outside the exchange folder", "Program
// data is not shared", and those of LexicalPath.
struct PeerAccess {
  // The folder the partner is confined to (the Viewer's exchange folder,
  // normalised); empty: anywhere (the Host, whose owner granted files).
  std::string exchange_folder;
  // Never listed, read or written for the partner, on either side.
  std::vector<std::string> program_folders;
};

// Throws unless `path` lies inside `access.exchange_folder` (when set) and
// outside every program folder, both as written (with ".." resolved
// lexically) and as it leads on disk (links resolved), compared with the
// folders resolved the same way.
void CheckPeerPath(const PeerAccess& access, std::string_view path);

// True when `path` (checked like CheckPeerPath) is or lies in a program
// folder; listings leave such entries out.
bool IsProgramPath(const PeerAccess& access, std::string_view path);

// The program's own data: its configuration folder (keys, settings) and its
// data folder (log, local users, address book), as far as they are known.
std::vector<std::string> ProgramDataFolders(const GetEnv& getenv);

// `path` with repeated slashes and "." dropped and ".." taking the previous
// component away ("/.." stays "/"); no disk access. Throws "Use a local
// drive path" unless absolute, "Invalid file path" for a control character.
std::string LexicalPath(std::string_view path);

// True when the normalised `path` is `folder` or lies below it.
bool IsInsideFolder(std::string_view path, std::string_view folder);

}  // namespace solvanexus

#endif  // SOLVANEXUS_EXCHANGE_PATH_POLICY_H_
