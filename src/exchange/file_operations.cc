/*
 * Implements the disk variant of FileOperations. Disk hands checks, listings and opens to the path
 * policy and platform helpers, wraps an opened source in DiskSource for reads in order, and builds
 * a DiskTarget for each received file. A DiskTarget keeps its folder open, writes into a freshly
 * named temporary file there, and gives it the final name only in Save; until then its destructor
 * deletes the temporary. Building a target also removes this program's leftover temporaries in
 * that folder.
 */
#include "exchange/file_operations.h"

#include <cstdlib>
#include <utility>

#include "base/fail.h"
#include "platform/folder_files.h"

namespace solvanexus {
namespace {

class DiskSource final : public SourceFile {
 public:
  explicit DiskSource(FileHandle file) : file_(std::move(file)) {}
  bool Read(std::span<uint8_t> bytes) override {
    return ReadExactly(file_, bytes);
  }

 private:
  FileHandle file_;
};

// Temporary files of transfers into `folder` whose receiving process died
// (only one transfer runs at a time, and none into this folder now): own
// regular files named like ours.
void RemoveLeftoverTemporaries(const FileHandle& folder) {
  // Only entries that match the temporary naming, are regular files and are owned by this user are
  // removed; a folder, link or other user's file with such a name stays.
  ForEachEntry(folder, [&](const std::string& name, const EntryStatus& status) {
    if (IsTemporaryTransferName(name) && status.type == EntryType::kFile &&
        status.owned) {
      RemoveInFolder(folder, name);
    }
    return true;
  });
}

class DiskTarget final : public TargetFile {
 public:
  DiskTarget(std::string_view folder, std::string_view name)
      : folder_(OpenTransferFolder(folder)), name_(name) {
    // Runs in the constructor, before Create makes this transfer's own temporary, so only earlier
    // ones can match.
    RemoveLeftoverTemporaries(folder_);
    const std::string checked = CheckTransferPath(folder, PathMode::kMustExist);
    // Joins the checked folder and the name without doubling the slash: "/" and "a.txt" give
    // "/a.txt", "/home/u" gives "/home/u/a.txt". The final name may not exist yet.
    path_ = CheckTransferPath((checked == "/" ? "/" : checked + "/") + name_,
                              PathMode::kMayBeMissing);
  }
  ~DiskTarget() override {
    // The handle is closed before the temporary is removed; an empty temp_name_ means Create never
    // succeeded or Save already renamed the file.
    file_ = FileHandle();
    if (!temp_name_.empty()) RemoveInFolder(folder_, temp_name_);
  }

  const std::string& path() const override { return path_; }
  bool exists() const override {
    // Anything other than missing or unreadable counts, so a folder or link of that name also
    // stops a transfer without replace.
    const EntryType type = StatusInFolder(folder_, name_).type;
    return type != EntryType::kMissing && type != EntryType::kUnreadable;
  }
  void Create() override {
    const std::string temp = NewTemporaryTransferName();
    if (OpenInFolder(folder_, temp, OpenAs::kNewFile, file_) !=
        OpenResult::kOpened) {
      Fail("Cannot create destination file");
    }
    // Set only after the open succeeded, so a failed Create leaves nothing for the destructor to
    // delete.
    temp_name_ = temp;
  }
  bool Write(std::span<const uint8_t> bytes) override {
    return WriteAll(file_, bytes);
  }
  void Save(bool replace) override {
    // The data reaches the disk and the handle is closed before the rename, so the final name
    // never shows unflushed data; the path is checked again because it may have changed since the
    // constructor.
    if (!SyncToDisk(file_)) Fail("Cannot flush file");
    file_ = FileHandle();
    CheckTransferPath(path_, PathMode::kMayBeMissing);
    if (!RenameInFolder(folder_, temp_name_, name_, replace)) {
      Fail("Cannot save file");
    }
    temp_name_.clear();  // The file has its final name now.
    // Flushing the folder makes the rename itself durable; if it fails, the error is thrown
    // although the file already has its final name.
    if (!SyncToDisk(folder_)) Fail("Cannot flush file");
  }

 private:
  FileHandle folder_;
  std::string name_;
  std::string path_;
  FileHandle file_;
  std::string temp_name_;  // Set while the temporary file exists.
};

class Disk final : public FileOperations {
 public:
  std::string DefaultFolder() override {
    return DefaultExchangeFolder(std::getenv);
  }
  std::string CheckFolder(std::string_view folder) override {
    const std::string checked = CheckTransferPath(folder, PathMode::kMustExist);
    OpenTransferFolder(checked);  // A folder, reached without links.
    return checked;
  }
  void CheckPeerPath(const PeerAccess& access, std::string_view path) override {
    ::solvanexus::CheckPeerPath(access, path);
  }
  bool IsProgramPath(const PeerAccess& access, std::string_view path) override {
    return ::solvanexus::IsProgramPath(access, path);
  }
  std::vector<FolderEntry> List(std::string_view folder) override {
    return ListFolder(folder);
  }
  OpenedSource OpenSource(std::string_view path, uint64_t max_size) override {
    TransferSource source = OpenTransferSource(path, max_size);
    return {std::make_unique<DiskSource>(std::move(source.file)),
            std::move(source.name), source.size};
  }
  std::unique_ptr<TargetFile> OpenTarget(std::string_view folder,
                                         std::string_view name) override {
    return std::make_unique<DiskTarget>(folder, name);
  }
};

}  // namespace

FileOperations& DiskFileOperations() {
  // Built once, on first call, with its initialisation made thread-safe by the language.
  static Disk disk;
  return disk;
}

}  // namespace solvanexus
