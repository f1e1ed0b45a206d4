#ifndef SOLVANEXUS_UI_SINGLE_INSTANCE_H_
#define SOLVANEXUS_UI_SINGLE_INSTANCE_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/process_lock.h"

class QLocalServer;

namespace solvanexus {

// One interactive program per user session. The first start holds the
// lock file "Solvanexus.Support.Interactive.lock" in the instance folder for
// its whole life and listens on the local socket
// "Solvanexus.Support.Interactive" beside it; a later start finds the lock
// taken and may ask the first, through the socket, to bring its window
// forward. The only request is the 10 bytes "SXL1raise" and a zero byte;
// anything else is ignored and never changes what the program does.
class SingleInstance {
 public:
  ~SingleInstance();

  // This process's claim; nullptr when another process holds it. Throws
  // "Instance folder unavailable" when the folder cannot be made.
  static std::unique_ptr<SingleInstance> Claim(
      const std::filesystem::path& folder);

  // A later start: asks the running program to come forward. False when it
  // could not be reached within a second. Needs no application object.
  static bool RaiseRunning(const std::filesystem::path& folder);

  // The first start, on the window thread once the application exists:
  // `raise` runs for each request. False when the socket cannot listen (a
  // later start then just ends).
  bool Listen(std::function<void()> raise);

 private:
  SingleInstance(ProcessLock lock, std::filesystem::path socket);

  ProcessLock lock_;
  std::filesystem::path socket_;
  std::unique_ptr<QLocalServer> server_;
};

// "$XDG_RUNTIME_DIR/solvanexus", else the program's data folder; nullopt
// when there is neither.
std::optional<std::filesystem::path> DefaultInstanceFolder();

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_SINGLE_INSTANCE_H_
