/*
 * Implements the folder file calls with POSIX descriptors. Each open is an openat relative to a
 * folder already held, with O_NOFOLLOW, so no name is reached through a link. Statuses come from
 * fstatat without following. A caller starts at OpenRootFolder and opens one component at a time.
 * Listing, renaming and removing all work through the same folder descriptor.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/folder_files.h"

namespace solvanexus {
namespace {

int Fd(const FileHandle& handle) { return int(handle.native()); }

EntryStatus StatusFrom(const struct stat& status) {
  EntryStatus entry;
  switch (status.st_mode & S_IFMT) {
    case S_IFDIR:
      entry.type = EntryType::kFolder;
      break;
    case S_IFREG:
      entry.type = EntryType::kFile;
      entry.size = uint64_t(status.st_size);
      break;
    case S_IFLNK:
      entry.type = EntryType::kLink;
      break;
    default:
      entry.type = EntryType::kOther;
  }
  // Compared with the effective user ID, the one whose rights the process uses.
  entry.owned = status.st_uid == geteuid();
  return entry;
}

}  // namespace

FileHandle::FileHandle(FileHandle&& other) noexcept
    : native_(std::exchange(other.native_, kNone)) {}

// Swapping hands the old descriptor to `other`, which closes it when destroyed.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  std::swap(native_, other.native_);
  return *this;
}

FileHandle::~FileHandle() {
  if (valid()) close(Fd(*this));
}

FileHandle OpenRootFolder() {
  // O_PATH only serves as a base for openat; a failed open returns -1, the invalid handle.
  return FileHandle(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

OpenResult OpenInFolder(const FileHandle& folder, const std::string& name,
                        OpenAs as, FileHandle& opened) {
  int flags = O_NOFOLLOW | O_CLOEXEC;
  switch (as) {
    case OpenAs::kWalk:
      flags |= O_PATH | O_DIRECTORY;
      break;
    case OpenAs::kListing:
      flags |= O_RDONLY | O_DIRECTORY;
      break;
    case OpenAs::kReading:
      // O_NONBLOCK keeps opening a pipe from waiting for a writer.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case OpenAs::kNewFile:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  // The mode is used only when O_CREAT is in the flags, that is for kNewFile.
  const int fd = openat(Fd(folder), name.c_str(), flags, 0600);
  // With O_NOFOLLOW a link in the last component fails with ELOOP, hence kLink; any other error is
  // kFailed.
  if (fd < 0) return errno == ELOOP ? OpenResult::kLink : OpenResult::kFailed;
  opened = FileHandle(fd);
  return OpenResult::kOpened;
}

EntryStatus StatusInFolder(const FileHandle& folder, const std::string& name) {
  struct stat status;
  if (fstatat(Fd(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    // Only ENOENT means missing; any other error, such as denied access, gives kUnreadable.
    return {errno == ENOENT ? EntryType::kMissing : EntryType::kUnreadable};
  }
  return StatusFrom(status);
}

EntryStatus StatusOf(const FileHandle& file) {
  struct stat status;
  if (fstat(Fd(file), &status) != 0) return {EntryType::kUnreadable};
  return StatusFrom(status);
}

bool ForEachEntry(const FileHandle& folder,
                  const std::function<bool(const std::string& name,
                                           const EntryStatus&)>& visit) {
  // The stream takes its own descriptor; `folder` stays open.
  const int copy = dup(Fd(folder));
  // fdopendir takes over `copy` and closedir closes it; if fdopendir fails, it is closed here.
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (!dir) {
    if (copy >= 0) close(copy);
    return false;
  }
  bool complete = true;
  while (true) {
    // readdir returns null both at the end and on an error; errno set to zero beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      complete = errno == 0;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Status is read through the original folder without following, so links show as kLink;
    // stopping early still counts as complete.
    if (!visit(name, StatusInFolder(folder, name))) break;
  }
  closedir(dir);
  return complete;
}

bool WriteAll(const FileHandle& file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(Fd(file), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(size_t(written));
  }
  return true;
}

bool ReadExactly(const FileHandle& file, std::span<uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = read(Fd(file), bytes.data(), bytes.size());
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before the span was full, which is a failure.
    if (got <= 0) return false;
    bytes = bytes.subspan(size_t(got));
  }
  return true;
}

bool SyncToDisk(const FileHandle& file) { return fsync(Fd(file)) == 0; }

bool RenameInFolder(const FileHandle& folder, const std::string& from,
                    const std::string& to, bool replace) {
  const int fd = Fd(folder);
  if (replace) return renameat(fd, from.c_str(), fd, to.c_str()) == 0;
  if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // Only EINVAL is taken to mean the flag is unsupported; any other error fails the rename.
  if (errno != EINVAL) return false;
  // A file system without RENAME_NOREPLACE: a hard link fails on an
  // existing name just the same.
  if (linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return false;
  // After the link both names exist; dropping `from` finishes the move, and a failure there is
  // ignored.
  unlinkat(fd, from.c_str(), 0);
  return true;
}

void RemoveInFolder(const FileHandle& folder, const std::string& name) {
  // Any error is ignored, as the interface allows.
  unlinkat(Fd(folder), name.c_str(), 0);
}

std::string ResolvedPath(const std::string& path) {
  // Shorten from the end until a beginning exists, then put the rest back.
  for (size_t cut = path.size(); cut != std::string::npos && cut > 0;
       cut = path.rfind('/', cut - 1)) {
    const std::unique_ptr<char, decltype(&free)> real(
        realpath(path.substr(0, cut).c_str(), nullptr), &free);
    if (!real) continue;
    std::string resolved = real.get();
    if (cut < path.size()) {
      // A prefix resolving to the root already ends in '/', so none is added.
      if (resolved != "/") resolved += '/';
      resolved += path.substr(cut + 1);
    }
    return resolved;
  }
  return path;
}

}  // namespace solvanexus
