/*
 * Two FileOperations for exchange tests. MemoryFiles keeps folders and files in sorted containers
 * keyed by absolute path, all under one mutex. Its Source reads from a copy of a file's bytes. Its
 * Target buffers written bytes and puts them in the map only on Save, and counts as a temporary
 * from Create until Save or destruction. GatedDisk forwards each call to a fresh
 * DiskFileOperations and wraps only the targets, so a test hook runs before every write to the
 * real disk; targets refer back to the object that opened them, which must outlive them.
 */
#include "memory_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace solvanexus::testing {
namespace {

// Adds a separator only when the folder lacks a trailing one, so "/" and "a" give "/a", and "/d"
// and "a" give "/d/a".
std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.back() != '/') path += '/';
  return path + std::string(name);
}

// The parent is everything before the last slash, except that a slash at index 0 means the root:
// "/a" gives "/" and "/a/b" gives "/a".
std::string FolderOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  return cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace

class MemoryFiles::Source final : public SourceFile {
 public:
  explicit Source(std::vector<uint8_t> content)
      : content_(std::move(content)) {}
  // Reads all or nothing. With 5 bytes and offset 3, asking for 4 returns false and leaves the
  // offset at 3, so a short source is reported rather than partly copied.
  bool Read(std::span<uint8_t> bytes) override {
    if (bytes.size() > content_.size() - offset_) return false;
    std::memcpy(bytes.data(), content_.data() + offset_, bytes.size());
    offset_ += bytes.size();
    return true;
  }

 private:
  std::vector<uint8_t> content_;
  size_t offset_ = 0;
};

class MemoryFiles::Target final : public TargetFile {
 public:
  Target(MemoryFiles& files, std::string path)
      : files_(files), path_(std::move(path)) {}
  // A target that was created but never saved, because Save threw or was not called, drops out of
  // the temporary count here.
  ~Target() override {
    std::lock_guard lock(files_.lock_);
    if (created_ && !saved_) --files_.temporaries_;
  }
  const std::string& path() const override { return path_; }
  bool exists() const override {
    std::lock_guard lock(files_.lock_);
    // True for either a saved file or a known folder at this path.
    return files_.files_.contains(path_) || files_.folders_.contains(path_);
  }
  void Create() override {
    std::lock_guard lock(files_.lock_);
    created_ = true;
    ++files_.temporaries_;
  }
  // The hook runs before the failure check, so a test can hold a write even when writes are set to
  // fail. data_ belongs to this target alone, so no lock is taken.
  bool Write(std::span<const uint8_t> bytes) override {
    if (files_.before_write) files_.before_write();
    if (files_.fail_writes) return false;
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return true;
  }
  // Without replace, an existing file makes this throw before anything moves, which leaves saved_
  // false so the destructor settles the count. Otherwise the buffer becomes the file's content.
  void Save(bool replace) override {
    std::lock_guard lock(files_.lock_);
    if (!replace && files_.files_.contains(path_)) {
      throw std::runtime_error("Cannot save file");
    }
    files_.files_[path_] = std::move(data_);
    saved_ = true;
    --files_.temporaries_;
  }

 private:
  MemoryFiles& files_;
  std::string path_;
  std::vector<uint8_t> data_;
  bool created_ = false;
  bool saved_ = false;
};

void MemoryFiles::AddFolder(const std::string& path) {
  std::lock_guard lock(lock_);
  folders_.insert(path);
}

void MemoryFiles::AddFile(const std::string& path,
                          std::vector<uint8_t> content) {
  std::lock_guard lock(lock_);
  files_[path] = std::move(content);
}

// Returns a copy of the stored bytes, or nullopt when nothing was saved at that path.
std::optional<std::vector<uint8_t>> MemoryFiles::File(
    const std::string& path) const {
  std::lock_guard lock(lock_);
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

int MemoryFiles::temporaries() const {
  std::lock_guard lock(lock_);
  return temporaries_;
}

std::string MemoryFiles::DefaultFolder() { return "/"; }

std::string MemoryFiles::CheckFolder(std::string_view folder) {
  std::lock_guard lock(lock_);
  if (!folders_.contains(std::string(folder))) {
    throw std::runtime_error("Path not found");
  }
  return std::string(folder);
}

void MemoryFiles::CheckPeerPath(const PeerAccess& access,
                                std::string_view path) {
  // Nothing of these paths is on the disk: only their words count.
  ::solvanexus::CheckPeerPath(access, path);
}

// Like CheckPeerPath, decided from the path text alone through the shared rule, with no lock and
// no disk.
bool MemoryFiles::IsProgramPath(const PeerAccess& access,
                                std::string_view path) {
  return ::solvanexus::IsProgramPath(access, path);
}

// CheckFolder throws for an unknown folder and takes the lock on its own, so the lock is taken
// again only after it returns. Subfolders come first in set order, then files in map order. The
// root never lists itself, since it is skipped by name.
std::vector<FolderEntry> MemoryFiles::List(std::string_view folder) {
  const std::string checked = CheckFolder(folder);
  std::lock_guard lock(lock_);
  std::vector<FolderEntry> entries;
  for (const std::string& path : folders_) {
    if (path != "/" && FolderOf(path) == checked) {
      entries.push_back({path.substr(path.rfind('/') + 1), true, 0});
    }
  }
  for (const auto& [path, content] : files_) {
    if (FolderOf(path) == checked) {
      entries.push_back(
          {path.substr(path.rfind('/') + 1), false, uint64_t(content.size())});
    }
  }
  return entries;
}

// max_size is compared with the stored size, so a 5-byte file with a limit of 4 throws. Source
// gets its own copy of the content, so a later AddFile does not change an open source. The
// returned name is the part after the last slash.
OpenedSource MemoryFiles::OpenSource(std::string_view path, uint64_t max_size) {
  std::lock_guard lock(lock_);
  const auto found = files_.find(std::string(path));
  if (found == files_.end()) throw std::runtime_error("Path not found");
  if (found->second.size() > max_size) {
    throw std::runtime_error("File exceeds 2 GB or is unavailable");
  }
  return {std::make_unique<Source>(found->second),
          found->first.substr(found->first.rfind('/') + 1),
          uint64_t(found->second.size())};
}

// The folder must already be known. The file itself is looked up only later, by exists or Save.
std::unique_ptr<TargetFile> MemoryFiles::OpenTarget(std::string_view folder,
                                                    std::string_view name) {
  CheckFolder(folder);
  return std::make_unique<Target>(*this, Join(folder, name));
}

// --- GatedDisk ---

namespace {

// Passes every call to the disk target and runs the gate first on Write only.
class GatedTarget final : public TargetFile {
 public:
  GatedTarget(std::unique_ptr<TargetFile> disk,
              const std::function<void()>& gate)
      : disk_(std::move(disk)), gate_(gate) {}
  const std::string& path() const override { return disk_->path(); }
  bool exists() const override { return disk_->exists(); }
  void Create() override { disk_->Create(); }
  bool Write(std::span<const uint8_t> bytes) override {
    if (gate_) gate_();
    return disk_->Write(bytes);
  }
  void Save(bool replace) override { disk_->Save(replace); }

 private:
  std::unique_ptr<TargetFile> disk_;
  // A reference to the GatedDisk's before_write, so each write sees the hook as it is at that
  // moment; the GatedDisk must outlive the target.
  const std::function<void()>& gate_;
};

}  // namespace

// Each method builds a fresh DiskFileOperations, so nothing is kept between calls.
std::string GatedDisk::DefaultFolder() {
  return DiskFileOperations().DefaultFolder();
}
std::string GatedDisk::CheckFolder(std::string_view folder) {
  return DiskFileOperations().CheckFolder(folder);
}
void GatedDisk::CheckPeerPath(const PeerAccess& access, std::string_view path) {
  DiskFileOperations().CheckPeerPath(access, path);
}
bool GatedDisk::IsProgramPath(const PeerAccess& access, std::string_view path) {
  return DiskFileOperations().IsProgramPath(access, path);
}
std::vector<FolderEntry> GatedDisk::List(std::string_view folder) {
  return DiskFileOperations().List(folder);
}
OpenedSource GatedDisk::OpenSource(std::string_view path, uint64_t max_size) {
  return DiskFileOperations().OpenSource(path, max_size);
}
std::unique_ptr<TargetFile> GatedDisk::OpenTarget(std::string_view folder,
                                                  std::string_view name) {
  return std::make_unique<GatedTarget>(
      DiskFileOperations().OpenTarget(folder, name), before_write);
}

}  // namespace solvanexus::testing
