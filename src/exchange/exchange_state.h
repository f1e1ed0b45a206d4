#ifndef SOLVANEXUS_EXCHANGE_EXCHANGE_STATE_H_
#define SOLVANEXUS_EXCHANGE_EXCHANGE_STATE_H_

// The exchange engine's state, shared by its dispatcher (exchange.cc), its
// file transfer (file_transfer.cc) and its clipboard sync
// (clipboard_sync.cc); nothing outside the engine uses it. Guarded by the
// exchange lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/file_operations.h"
#include "exchange/sha256_stream.h"

namespace solvanexus {

// Chunks read ahead of the sender, and received chunks that may wait to be
// written before the receiver holds its acknowledgements back.
inline constexpr size_t kReadAheadChunks = 4;
inline constexpr size_t kWriteBehindChunks = 4;

enum class OutgoingState : uint8_t {
  kIdle,
  kStarting,    // FileStart queued; waits for the receiver's first FileAck.
  kReady,       // Acknowledged: the next chunk goes once read and due.
  kInFlight,    // A chunk went out and is not yet acknowledged.
  kCompleting,  // FileComplete went out; waits for FileDelivered.
};

enum class IncomingState : uint8_t {
  kIdle,
  kAsking,     // A replacement waits for the local user's answer.
  kReceiving,  // The temporary file exists; chunks are written behind.
  kSaving,     // Complete; the worker checks, flushes and renames it.
};

// What the worker's jobs of one transfer share with it. The worker alone
// reads or writes the file and feeds the hash; the engine looks at the
// hash only after the last job reported back under the lock. A transfer
// that ended (cancel, error, session end) is `dropped`: its jobs still in
// line do nothing.
struct SourceWork {
  explicit SourceWork(std::unique_ptr<SourceFile> file)
      : file(std::move(file)) {}
  std::unique_ptr<SourceFile> file;
  Sha256Stream hash;
  std::atomic<bool> dropped{false};
};

struct TargetWork {
  explicit TargetWork(std::unique_ptr<TargetFile> file)
      : file(std::move(file)) {}
  std::unique_ptr<TargetFile> file;  // Deletes its temporary file unsaved.
  Sha256Stream hash;
  std::atomic<bool> dropped{false};
};

struct ExchangeEngine::Outgoing {
  OutgoingState state = OutgoingState::kIdle;
  uint64_t id = 0;
  uint64_t serial = 0;  // Tags the worker's reports.
  uint64_t size = 0;
  uint64_t sent = 0;       // Bytes sent in chunks.
  uint64_t requested = 0;  // Bytes asked of the worker.
  size_t reads_pending = 0;
  std::deque<std::vector<uint8_t>> chunks;  // Read, not yet sent.
  std::shared_ptr<SourceWork> work;
  std::string name;
};

struct ExchangeEngine::Incoming {
  IncomingState state = IncomingState::kIdle;
  uint64_t id = 0;
  uint64_t serial = 0;
  uint64_t size = 0;
  uint64_t received = 0;  // Bytes of the chunks accepted.
  size_t writes_pending = 0;
  size_t acks_owed = 0;  // Held back until writes catch up.
  bool replace = false;
  std::shared_ptr<TargetWork> work;
  std::string name;
};

struct ExchangeEngine::ClipboardBuffers {
  bool sync_on = false;
  bool take_baseline = false;  // Note the clipboard's state on next look.
  uint64_t last_seen = 0;
  std::string current;  // Being sent, from `offset`.
  size_t offset = 0;
  std::optional<std::string> pending;
  std::string incoming;  // Assembly of the partner's text.
  uint64_t incoming_total = 0;
  std::optional<std::string> received;  // Complete, to go on the clipboard.
};

// Holds the exchange lock; wakes the sender and tells the window after
// releasing it (the session lock is taken there, and a waiter holding it
// may ask the exchange whether clipboard text is being sent).
class ExchangeEngine::Locked {
 public:
  explicit Locked(const ExchangeEngine& engine)
      : engine_(const_cast<ExchangeEngine&>(engine)), lock_(engine_.lock_) {}
  ~Locked() {
    engine_.due_ = engine_.DueLocked();
    const bool wake = std::exchange(engine_.wake_due_, false);
    const bool notify = std::exchange(engine_.notify_due_, false);
    lock_.unlock();
    if (wake && engine_.hooks_.wake_sender) engine_.hooks_.wake_sender();
    if (notify && engine_.hooks_.notifier) {
      engine_.hooks_.notifier->ExchangeChanged();
    }
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  ExchangeEngine& engine_;
  std::unique_lock<std::mutex> lock_;
};

// "done / size КБ" of a transfer's status line.
std::string KibProgress(uint64_t done, uint64_t size);

}  // namespace solvanexus

#endif  // SOLVANEXUS_EXCHANGE_EXCHANGE_STATE_H_
