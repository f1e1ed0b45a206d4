#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "platform/atomic_file.h"
#include "platform/linux/key_folder.h"
#include "platform/user_key_store.h"

namespace solvanexus {
namespace {

constexpr char kKeyFileName[] = "user-key-v1.bin";

// Closes a file descriptor on every path out.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

class KeyFileStore : public UserKeyStore {
 public:
  explicit KeyFileStore(std::filesystem::path folder)
      : folder_(std::move(folder)), path_(folder_ / kKeyFileName) {}

  UserKeyKind kind() const override { return UserKeyKind::kKeyFile; }

  bool Load(UserKey& key, bool create) override {
    // The folder is checked on every load: a key read from a folder someone
    // else controls could be theirs.
    if (create) {
      PrepareKeyFolder(folder_);
    } else if (!CheckKeyFolder(folder_)) {
      return false;
    }
    if (Read(key)) return true;
    if (!create) return false;
    Create();
    if (!Read(key)) throw std::runtime_error("User key file is missing");
    return true;
  }

 private:
  // False when the file does not exist. Only a file of the effective user
  // that nobody else may read or write is a key; anything else may have
  // been planted or seen, so it is refused, never replaced.
  bool Read(UserKey& key) const {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) return false;
      throw std::runtime_error("Cannot open the user key file");
    }
    FileCloser closer(fd);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid() || (info.st_mode & 0077) != 0 ||
        info.st_size != static_cast<off_t>(key.size()) ||
        read(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
      OPENSSL_cleanse(key.data(), key.size());
      throw std::runtime_error("User key file is damaged");
    }
    return true;
  }

  // Publishes a complete random key file with link(), which never replaces
  // an existing file: a concurrent creator's key wins and is kept.
  void Create() const {
    std::string temp =
        (folder_ / (std::string(kKeyFileName) + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);  // Mode 0600.
    if (fd < 0) throw std::runtime_error("Cannot create the user key file");
    UserKey fresh;
    bool ok = RAND_bytes(fresh.data(), fresh.size()) == 1 &&
              write(fd, fresh.data(), fresh.size()) ==
                  static_cast<ssize_t>(fresh.size()) &&
              fsync(fd) == 0;
    OPENSSL_cleanse(fresh.data(), fresh.size());
    ok = close(fd) == 0 && ok;
    ok = ok && (link(temp.c_str(), path_.c_str()) == 0 || errno == EEXIST);
    unlink(temp.c_str());
    if (!ok) throw std::runtime_error("Cannot create the user key file");
    SyncFolder(folder_);
  }

  const std::filesystem::path folder_;
  const std::filesystem::path path_;
};

}  // namespace

std::unique_ptr<UserKeyStore> MakeKeyFileStore(std::filesystem::path folder) {
  return std::make_unique<KeyFileStore>(std::move(folder));
}

}  // namespace solvanexus
