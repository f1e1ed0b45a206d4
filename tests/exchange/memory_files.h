#ifndef SOLVANEXUS_TESTS_EXCHANGE_MEMORY_FILES_H_
#define SOLVANEXUS_TESTS_EXCHANGE_MEMORY_FILES_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/file_operations.h"

namespace solvanexus::testing {

// This computer's files in memory, for the exchange engine: folders and
// files by absolute path, no disk. `before_write` runs at the start of
// every write of a received file (a slow or stuck disk); `fail_writes`
// makes them fail. Thread-safe (the engine's threads and its worker).
class MemoryFiles final : public FileOperations {
 public:
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, std::vector<uint8_t> content);
  // A saved file's content.
  std::optional<std::vector<uint8_t>> File(const std::string& path) const;
  // Temporary files that exist now.
  int temporaries() const;

  std::function<void()> before_write;
  std::atomic<bool> fail_writes{false};

  std::string DefaultFolder() override;
  std::string CheckFolder(std::string_view folder) override;
  void CheckPeerPath(const PeerAccess& access, std::string_view path) override;
  bool IsProgramPath(const PeerAccess& access, std::string_view path) override;
  std::vector<FolderEntry> List(std::string_view folder) override;
  OpenedSource OpenSource(std::string_view path, uint64_t max_size) override;
  std::unique_ptr<TargetFile> OpenTarget(std::string_view folder,
                                         std::string_view name) override;

 private:
  class Source;
  class Target;

  mutable std::mutex lock_;
  std::set<std::string> folders_{"/"};
  std::map<std::string, std::vector<uint8_t>> files_;
  int temporaries_ = 0;
};

// The disk, with `before_write` run at the start of every write of a
// received file.
class GatedDisk final : public FileOperations {
 public:
  std::function<void()> before_write;

  std::string DefaultFolder() override;
  std::string CheckFolder(std::string_view folder) override;
  void CheckPeerPath(const PeerAccess& access, std::string_view path) override;
  bool IsProgramPath(const PeerAccess& access, std::string_view path) override;
  std::vector<FolderEntry> List(std::string_view folder) override;
  OpenedSource OpenSource(std::string_view path, uint64_t max_size) override;
  std::unique_ptr<TargetFile> OpenTarget(std::string_view folder,
                                         std::string_view name) override;
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_EXCHANGE_MEMORY_FILES_H_
