/*
 * Writes the new content to a ".tmp" sibling created exclusively, flushes and closes it, then
 * renames it over the target and flushes the folder so the rename itself reaches disk.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/atomic_file.h"

namespace solvanexus {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked; the loop resumes at the rest and retries on EINTR.
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

void ReplaceFileAtomically(const std::filesystem::path& target,
                           std::string_view bytes) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  // A stale sibling (or one planted as a hard link to another file) is
  // removed, never written through: the new one is created exclusively.
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error("Cannot replace file");
  }
  const int fd = open(
      temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::runtime_error("Cannot replace file");
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  // Close is checked as well, and the file is closed even when writing failed.
  const bool closed = close(fd) == 0;
  // rename swaps the name in one step, which is what gives readers old or new content only.
  if (!written || !closed || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    throw std::runtime_error("Cannot replace file");
  }
  // A bare file name has an empty parent; the current folder is flushed then.
  SyncFolder(target.parent_path().empty() ? "." : target.parent_path());
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!ok) throw std::runtime_error("Cannot flush folder");
}

}  // namespace solvanexus
