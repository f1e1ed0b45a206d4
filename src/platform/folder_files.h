#ifndef SOLVANEXUS_PLATFORM_FOLDER_FILES_H_
#define SOLVANEXUS_PLATFORM_FOLDER_FILES_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace solvanexus {

// Files and folders reached one name at a time through an open folder,
// never through a link: what the file exchange uses so that a path checked
// component by component is the path opened. Every call works on the
// caller's thread and reports failure through its result, never by
// throwing; callers turn it into their own message.

// An open file or folder; closes itself. Move-only.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::intptr_t native) : native_(native) {}
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  bool valid() const { return native_ != kNone; }
  std::intptr_t native() const { return native_; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;
};

enum class EntryType : uint8_t {
  kMissing,     // No entry of that name.
  kUnreadable,  // Its status cannot be read.
  kFolder,
  kFile,   // A regular file.
  kLink,   // A symbolic link (never followed).
  kOther,  // A device, pipe or socket.
};

struct EntryStatus {
  EntryType type = EntryType::kMissing;
  uint64_t size = 0;   // Regular files only.
  bool owned = false;  // Owned by the user this process runs as.
};

// How an entry is opened; never through a link in its last component.
enum class OpenAs : uint8_t {
  kWalk,     // A folder to reach names in (not listed or read).
  kListing,  // A folder to list, flush, and create and rename in.
  kReading,  // A file to read; a pipe swapped in cannot stall the open.
  kNewFile,  // A file created exclusively (mode 0600) for writing.
};

enum class OpenResult : uint8_t { kOpened, kLink, kFailed };

// The root of the file system, opened as kWalk; invalid on failure.
FileHandle OpenRootFolder();

// Opens `name` ("." for `folder` itself) in `folder` into `opened`.
// kLink when the name is a symbolic link.
OpenResult OpenInFolder(const FileHandle& folder, const std::string& name,
                        OpenAs as, FileHandle& opened);

// The status of `name` in `folder` without following a link.
EntryStatus StatusInFolder(const FileHandle& folder, const std::string& name);

// The status of an open file (kUnreadable when it cannot be read).
EntryStatus StatusOf(const FileHandle& file);

// Calls `visit` with each entry of a kListing folder in directory order
// ("." and ".." left out) until it returns false. Returns false when the
// folder cannot be enumerated to its end.
bool ForEachEntry(const FileHandle& folder,
                  const std::function<bool(const std::string& name,
                                           const EntryStatus&)>& visit);

// Writes all of `bytes`; false on failure.
bool WriteAll(const FileHandle& file, std::span<const uint8_t> bytes);

// Fills `bytes` from the file's position; false on failure or an early end.
bool ReadExactly(const FileHandle& file, std::span<uint8_t> bytes);

// Flushes a file, or a kListing folder's entries, to disk.
bool SyncToDisk(const FileHandle& file);

// Renames `from` to `to` within `folder`; without `replace` an existing
// `to` (a link included) is never replaced.
bool RenameInFolder(const FileHandle& folder, const std::string& from,
                    const std::string& to, bool replace);

// Removes the file `name` from `folder` if it can.
void RemoveInFolder(const FileHandle& folder, const std::string& name);

// `path` (absolute, without "." or "..") with every link along its longest
// existing beginning resolved on disk and the rest appended as it is: where
// the path leads now. `path` itself when nothing of it can be resolved.
std::string ResolvedPath(const std::string& path);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_FOLDER_FILES_H_
