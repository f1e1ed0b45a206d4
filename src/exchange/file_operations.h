#ifndef SOLVANEXUS_EXCHANGE_FILE_OPERATIONS_H_
#define SOLVANEXUS_EXCHANGE_FILE_OPERATIONS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/path_policy.h"

namespace solvanexus {

// A file being sent, read from its start in order.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  // Fills `bytes` from where the last read ended; false on failure or an
  // early end.
  virtual bool Read(std::span<uint8_t> bytes) = 0;
};

// A file being received: written to a temporary sibling of its final name,
// which it gets only from Save. Destroying it before a successful Save
// deletes the temporary file.
class TargetFile {
 public:
  virtual ~TargetFile() = default;
  // The final path (normalised).
  virtual const std::string& path() const = 0;
  // Whether something of the final name is there now.
  virtual bool exists() const = 0;
  // Creates the temporary file. Throws "Cannot create destination file".
  virtual void Create() = 0;
  // Appends `bytes`; false on failure or a short write.
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
  // Flushes the data, checks the final path again, gives the file its name
  // in one rename (over an existing file only with `replace`) and flushes
  // the folder. Throws "Cannot flush file", the path messages, "Cannot save
  // file".
  virtual void Save(bool replace) = 0;
};

// A source file with its name (no folder) and size.
struct OpenedSource {
  std::unique_ptr<SourceFile> file;
  std::string name;
  uint64_t size = 0;
};

// What the exchange does to this computer's files. The disk variant checks
// every path as path_policy.h describes and never follows a link; tests
// use one in memory. The engine calls the checks, listings and opens under
// the exchange lock on the thread that asks (metadata only), and the reads,
// writes and saves of transfer files only on its file worker, so the
// network threads never wait for file data. The functions throw the path
// policy's messages.
class FileOperations {
 public:
  virtual ~FileOperations() = default;
  // The folder listed for an empty request (DefaultExchangeFolder).
  virtual std::string DefaultFolder() = 0;
  // A folder the local user picked, normalised (CheckTransferPath with
  // kMustExist; "Not a folder" otherwise).
  virtual std::string CheckFolder(std::string_view folder) = 0;
  // CheckPeerPath and IsProgramPath of path_policy.h.
  virtual void CheckPeerPath(const PeerAccess& access,
                             std::string_view path) = 0;
  virtual bool IsProgramPath(const PeerAccess& access,
                             std::string_view path) = 0;
  // ListFolder.
  virtual std::vector<FolderEntry> List(std::string_view folder) = 0;
  // OpenTransferSource.
  virtual OpenedSource OpenSource(std::string_view path, uint64_t max_size) = 0;
  // Checks `folder` (must exist) and `name` in it (may be missing) and
  // deletes leftover temporary files of dead receivers there; the
  // temporary file is created only by TargetFile::Create.
  virtual std::unique_ptr<TargetFile> OpenTarget(std::string_view folder,
                                                 std::string_view name) = 0;
};

// This computer's disk. Thread-safe (stateless).
FileOperations& DiskFileOperations();

}  // namespace solvanexus

#endif  // SOLVANEXUS_EXCHANGE_FILE_OPERATIONS_H_
