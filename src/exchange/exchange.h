#ifndef SOLVANEXUS_EXCHANGE_EXCHANGE_H_
#define SOLVANEXUS_EXCHANGE_EXCHANGE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/rights.h"
#include "exchange/exchange_message.h"
#include "exchange/file_operations.h"
#include "exchange/file_worker.h"
#include "exchange/path_policy.h"
#include "platform/clipboard.h"
#include "platform/session_notifier.h"

namespace solvanexus {

inline constexpr size_t kMaxExchangeQueue = 64;
inline constexpr size_t kMaxCancelledTransfers = 32;

// Status lines the exchange window shows.
inline constexpr std::string_view kExchangeIdleStatus =
    "Файлы до 2 ГБ. Двойной щелчок открывает папку.";
inline constexpr std::string_view kExchangeEndedStatus =
    "Обмен недоступен: сеанс завершён.";
inline constexpr std::string_view kExchangeErrorPrefix = "Ошибка обмена: ";
// What the window puts before the text of a failed command.
inline constexpr std::string_view kExchangeCommandPrefix = "Обмен: ";

// Which end of the session this computer is; decides what of its disk the
// partner may name.
enum class ExchangeSide : uint8_t {
  // The owner granted files when approving: the partner may reach this
  // computer's folders, except the program's own data.
  kHost,
  // Nobody here granted anything: the partner lists, reads and writes only
  // inside the exchange folder (and never the program's data).
  kViewer,
};

// Why the partner's replacement did not happen: the local user said no, or
// nobody could be asked.
inline constexpr char kReplaceRefused[] = "Replacement not confirmed";

struct ExchangeOptions {
  // At least this long between two file chunks (or a chunk and the
  // completion) of an outgoing transfer.
  std::chrono::milliseconds chunk_spacing{20};
  // The Viewer's exchange folder at start; empty: the user's download
  // folder (DefaultExchangeFolder).
  std::string exchange_folder{};
  // The program's own data, out of the partner's reach on both sides.
  std::vector<std::string> program_folders = ProgramDataFolders(std::getenv);
  // A window asks the local user before the partner replaces a file here
  // (ExchangeView::replace_question, AnswerReplace); false (no window):
  // every replacement the partner asks for is refused.
  bool ask_replace = false;
};

// What the engine needs from the program around it.
struct ExchangeHooks {
  Clock clock;
  // Told of every change of the state ExchangeView shows.
  SessionNotifier* notifier = nullptr;
  // The session is stopping: nothing more goes out.
  std::function<bool()> stopping;
  // Wakes the sending loops after a message was queued.
  std::function<void()> wake_sender;
  // The system clipboard (window thread only); null: no clipboard sync.
  Clipboard* clipboard = nullptr;
  // This computer's files; null: the disk (DiskFileOperations).
  FileOperations* files = nullptr;
};

// One transfer as the window shows it.
struct TransferView {
  uint64_t id = 0;   // 0: idle.
  std::string name;  // The file's name (no folder).
  uint64_t size = 0;
  uint64_t done = 0;  // Bytes sent or written.
};

// A copy of the state the exchange window shows, taken under the exchange
// lock.
struct ExchangeView {
  bool enabled = false;
  int permissions = 0;
  bool clipboard_sync = false;
  std::string status{kExchangeIdleStatus};
  // The partner's last listing (folder as the partner named it).
  std::string remote_folder;
  std::vector<FolderEntry> remote_entries;
  TransferView outgoing;
  TransferView incoming;
  uint64_t pending_request = 0;  // A download asked for, not started yet.
  ExchangeSide side = ExchangeSide::kHost;
  // Where the partner of a Viewer is confined (normalised).
  std::string exchange_folder{};
  // The partner asks to replace this existing file here; the transfer waits
  // for AnswerReplace. id 0: no question.
  struct ReplaceQuestion {
    uint64_t id = 0;
    std::string folder;
    std::string name;
  } replace_question;

  bool busy() const {
    return outgoing.id != 0 || incoming.id != 0 || pending_request != 0;
  }
};

// The file and clipboard exchange of one side of a session. Both sides run
// the same engine: either may serve a listing, serve a download or push an
// upload; one file transfer at a time in the whole session, stop-and-wait
// (one chunk of at most 32 KiB per acknowledgement, at most one per
// `chunk_spacing`), checked by SHA-256. A received file is written to a
// temporary sibling ".solvanexus-<64 hex>.part" (created exclusively, mode
// 0600, links not followed), synced, checked, and only then renamed to its
// name (never over an existing file unless replace was asked) and the
// folder synced; any error, cancel or session end deletes the temporary
// file. A sent file is read through the one descriptor it was checked with.
//
// The file data never touches the network threads: a file worker (one
// thread per session, FileWorker) reads up to four chunks ahead of the
// sender and writes received chunks behind the receiver, which
// acknowledges a chunk at once while at most four wait to be written (then
// as they are written), and does the final flush, check and rename. Each
// direction is an explicit state machine (OutgoingState, IncomingState in
// exchange_state.h).
//
// Thread-safe: one exchange lock guards all state; `enabled` and
// `permissions` are also readable as atomics. The receiving thread calls
// HandleExchange, the sending loop NextExchangeMessage, the session's stop
// path DisableExchange (which waits for the file worker to finish), the
// window thread the commands and the clipboard calls; the worker's jobs
// report back under the lock. Status texts are UTF-8.
class ExchangeEngine {
 public:
  explicit ExchangeEngine(ExchangeHooks hooks, ExchangeOptions options = {});
  ~ExchangeEngine();  // Deletes a temporary file still open.
  ExchangeEngine(const ExchangeEngine&) = delete;
  ExchangeEngine& operator=(const ExchangeEngine&) = delete;

  // --- Session side ---

  // An approved session with these permission bits (files 1, clipboard 2;
  // other bits ignored) starts on `side`: text already on the clipboard is
  // not sent; clipboard sync is on exactly with the clipboard bit.
  void EnableExchange(int permissions, ExchangeSide side);
  // The session ends: everything is cleared, temporary files deleted, the
  // status reads "Обмен недоступен: сеанс завершён.".
  void DisableExchange();

  // Receiving thread: one `Exchange` payload the session accepted. Errors
  // of a file or listing operation are answered to the peer with
  // `ExchangeError` and shown as "Ошибка обмена: " + text; the session goes
  // on. The partner's paths are checked against this side's PeerAccess
  // first ("Path outside the exchange folder", "Program data is not
  // shared"); a received name with a control character is refused with
  // "Invalid file path", one shaped like a temporary file with "Invalid
  // file name"; a replacement waits for the local user (refused with
  // "Replacement not confirmed"). Throws (the session must end): "Exchange
  // outside approved session", "Clipboard permission denied", "File permission
  // denied", "Missing exchange number", "Invalid clipboard chunk", "Clipboard
  // chunk out of order", "Invalid clipboard text", "Exchange queue full".
  void HandleExchange(std::span<const uint8_t> payload);

  // Sending loop, called until it yields nothing: the next message to
  // send, or nothing (disabled, stopping, or nothing due). Clipboard text
  // goes first, then the queue, then the next chunk of the outgoing file;
  // text and file chunks together at most one per `chunk_spacing` (32 KiB
  // per 20 ms). A failing read of the file ends the transfer and yields the
  // `ExchangeError` instead.
  std::optional<std::vector<uint8_t>> NextExchangeMessage();

  // Sending loops, any thread, without the exchange lock: when
  // NextExchangeMessage will next yield something unless the partner or
  // the user acts first: TimePoint::min() while messages wait, the end of
  // the chunk spacing while only it holds the next chunk back,
  // TimePoint::max() otherwise. The loops send everything due and sleep
  // until the next due time (or a wake).
  TimePoint NextExchangeDue() const;

  // True while clipboard text is still being sent (the Viewer holds input
  // back meanwhile, so keys reach the Host after the text).
  bool SendingClipboard() const;

  // Appends a message to the outgoing queue and wakes the sender. Throws
  // "Exchange queue full" when 64 wait.
  void QueueExchangeMessage(std::vector<uint8_t> message);

  // Starts sending the local file `source` into the peer's
  // `destination_folder`; `id` 0 draws a new transfer ID. Throws "Another
  // transfer is active", the path messages, "Select a file; folders can be
  // opened", "Cannot open source file", "File exceeds 2 GB or is
  // unavailable".
  void StartSendFile(std::string_view source,
                     std::string_view destination_folder, bool replace,
                     uint64_t id = 0);

  // Cancels the transfer in either direction (or the pending download),
  // deleting a temporary file, and tells the peer when `notify_peer`.
  void CancelTransfer(bool notify_peer);

  void SetExchangeStatus(std::string_view text);

  // --- Window thread: the exchange window's commands ---
  // Each throws "Session ended" when the exchange is disabled or the
  // session is stopping, and all but SetClipboardSync "File transfer not
  // permitted" without the files permission; the window shows a failure as
  // "Обмен: " + text.

  // Asks the partner for a listing of `folder` ("" for its default).
  void RequestRemoteListing(std::string_view folder);
  // Upload: sends the local `file` into the partner's `remote_folder`.
  // Download: asks the partner for its `remote_file`, to be saved in the
  // local `local_folder`. Both throw "Another transfer is active" while a
  // transfer runs or a download is pending, and the StartSendFile messages.
  void Upload(std::string_view file, std::string_view remote_folder,
              bool replace);
  void Download(std::string_view remote_file, std::string_view local_folder,
                bool replace);
  // The cancel button: CancelTransfer(true).
  void Cancel();
  // The sync check box; also forgets what is on the clipboard now, so that
  // ticking it does not send text copied earlier.
  void SetClipboardSync(bool on);
  // The local user's answer to ExchangeView::replace_question `id`: yes
  // lets the partner's file replace the existing one once it arrived whole
  // (atomically), no refuses it. Answers to other IDs are ignored.
  void AnswerReplace(uint64_t id, bool replace);
  // "Папка обмена": the folder a Viewer's partner is confined to (checked
  // as CheckTransferPath; must be a folder). Any time, also between
  // sessions. Throws the path messages and "Not a folder".
  void SetExchangeFolder(std::string_view folder);

  // Window thread, every 100 ms while the exchange is enabled, on every
  // exchange notice, and on the Viewer just before a Ctrl+V goes out: puts
  // text received from the partner on the clipboard (without sending it
  // back), then queues the clipboard's text if it changed (1 to 1,048,576
  // UTF-8 bytes; a newer text replaces one still waiting). Never throws.
  void PushClipboardText();

  // Any thread but a file job: returns once the file work posted so far
  // (reads ahead, writes behind, the final save) is done.
  void WaitForFileWork();

  // Any thread: a copy of what the window shows.
  ExchangeView View() const;
  bool enabled() const { return enabled_; }
  int permissions() const { return permissions_; }

 private:
  struct Outgoing;
  struct Incoming;
  struct ClipboardBuffers;
  class Locked;

  // The dispatcher (exchange.cc).
  void DispatchLocked(ExchangeOp op, uint64_t id,
                      std::span<const uint8_t> payload);
  void ListLocked(std::string_view folder);
  void FailTransferLocked(uint64_t id, std::string_view error);
  PeerAccess PeerAccessLocked() const;
  std::vector<uint8_t> NextLocked();
  TimePoint DueLocked() const;
  void QueueLocked(std::vector<uint8_t> message);
  void AddCancelledLocked(uint64_t id);
  void CheckCommandLocked(bool files) const;
  void CheckIdleLocked() const;
  void SetStatusLocked(std::string_view text);
  bool Stopping() const;
  FileOperations& Files() const;

  // File transfer (file_transfer.cc).
  bool TransferBusyLocked() const;
  void HandleFileStartLocked(uint64_t id, ExchangeReader& reader);
  void OpenIncomingLocked();
  void HandleFileAckLocked();
  void HandleFileChunkLocked(uint64_t id, ExchangeReader& reader);
  void HandleFileCompleteLocked(std::span<const uint8_t> payload,
                                ExchangeReader& reader);
  void HandleFileDeliveredLocked();
  void StartSendFileLocked(std::string_view source,
                           std::string_view destination_folder, bool replace,
                           uint64_t id);
  void RequestReadsLocked();
  void OnReadLocked(uint64_t serial, std::optional<std::vector<uint8_t>> data);
  void OnWrittenLocked(uint64_t serial, bool ok);
  void OnSavedLocked(uint64_t serial, const std::string& error);
  void QueueFromWorkerLocked(std::vector<uint8_t> message);
  void FailFromWorkerLocked(uint64_t id, std::string_view error);
  std::vector<uint8_t> NextFileChunkLocked(TimePoint now);
  bool FileChunkDueLocked() const;
  void ResetOutgoingLocked();
  void ResetIncomingLocked();
  void ResetTransferLocked(uint64_t id);
  void ResetTransfersLocked();
  void CancelTransferLocked(bool notify_peer);
  void PostLocked(std::function<void()> job);
  void FillTransferViewsLocked(ExchangeView& view) const;

  // Clipboard sync (clipboard_sync.cc).
  void HandleClipboardChunkLocked(std::span<const uint8_t> payload);
  std::vector<uint8_t> NextClipboardChunkLocked();

  const ExchangeHooks hooks_;
  const ExchangeOptions options_;
  std::atomic<bool> enabled_{false};
  std::atomic<int> permissions_{0};
  std::atomic<bool> sending_clipboard_{false};
  std::atomic<TimePoint> due_{TimePoint::max()};

  mutable std::mutex lock_;  // The exchange lock; guards everything below.
  std::unique_ptr<Outgoing> outgoing_;
  std::unique_ptr<Incoming> incoming_;
  std::unique_ptr<ClipboardBuffers> clipboard_;
  // The session's file worker (while enabled); its jobs report back under
  // the lock, tagged with the serial of the transfer they belong to.
  std::unique_ptr<FileWorker> worker_;
  uint64_t serial_ = 0;
  TimePoint last_chunk_{};  // The last text or file chunk produced.
  uint64_t pending_request_ = 0;
  // What a download asked for: the served file must come back as this
  // name into this folder; `replace` is the local user's own answer.
  struct PendingDownload {
    std::string folder;
    std::string name;
    bool replace = false;
  } pending_;
  ExchangeSide side_ = ExchangeSide::kHost;
  std::string exchange_folder_;
  std::set<uint64_t> cancelled_;
  std::deque<std::vector<uint8_t>> queue_;
  std::string remote_folder_;
  std::vector<FolderEntry> remote_entries_;
  std::string status_{kExchangeIdleStatus};
  bool wake_due_ = false;    // Wake the sender once the lock is released.
  bool notify_due_ = false;  // Tell the window once the lock is released.
};

// A new transfer ID from the process-wide counter (never 0).
uint64_t NextTransferId();

}  // namespace solvanexus

#endif  // SOLVANEXUS_EXCHANGE_EXCHANGE_H_
