#ifndef SOLVANEXUS_PLATFORM_LINUX_KEY_FOLDER_H_
#define SOLVANEXUS_PLATFORM_LINUX_KEY_FOLDER_H_

#include <filesystem>

namespace solvanexus {

// Creates `folder` and its parents when missing, then secures it as
// CheckKeyFolder does. Throws std::filesystem::filesystem_error or
// std::runtime_error.
void PrepareKeyFolder(const std::filesystem::path& folder);

// False when `folder` does not exist. Otherwise requires a real folder owned
// by the effective user ("User key folder is not the user's own folder")
// and makes it accessible to that user only (mode 0700; "Cannot restrict
// the user key folder"), so nobody else can plant or read a key there.
bool CheckKeyFolder(const std::filesystem::path& folder);

// Holds an exclusive advisory lock on "user-key.lock" in a prepared key
// folder for its lifetime; serialises key creation between processes.
class KeyFolderLock {
 public:
  explicit KeyFolderLock(const std::filesystem::path& folder);
  ~KeyFolderLock();
  KeyFolderLock(const KeyFolderLock&) = delete;
  KeyFolderLock& operator=(const KeyFolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_LINUX_KEY_FOLDER_H_
