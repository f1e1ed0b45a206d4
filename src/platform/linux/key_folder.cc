#include "platform/linux/key_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace solvanexus {

void PrepareKeyFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder.parent_path());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("Cannot create the user key folder");
  }
  CheckKeyFolder(folder);
}

bool CheckKeyFolder(const std::filesystem::path& folder) {
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    throw std::runtime_error("User key folder is not the user's own folder");
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    throw std::runtime_error("User key folder is not the user's own folder");
  }
  if ((info.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    throw std::runtime_error("Cannot restrict the user key folder");
  }
  return true;
}

KeyFolderLock::KeyFolderLock(const std::filesystem::path& folder) {
  const auto path = folder / "user-key.lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) throw std::runtime_error("Cannot lock the user key folder");
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd_);
      throw std::runtime_error("Cannot lock the user key folder");
    }
  }
}

KeyFolderLock::~KeyFolderLock() { close(fd_); }

}  // namespace solvanexus
