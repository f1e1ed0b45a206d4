// The exchange engine's message dispatcher: the lock, the permissions, the
// outgoing queue, listings, and the routing of file and clipboard messages
// to file_transfer.cc and clipboard_sync.cc.
#include "exchange/exchange.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/fail.h"
#include "exchange/exchange_state.h"
#include "platform/process_info.h"

namespace solvanexus {
namespace {

// True for the ops whose payload carries a big-endian 64-bit transfer ID right after the op byte:
// every op from kGetRequest through kFileDelivered in enum order, plus kExchangeError.
// HandleExchange, DispatchLocked and the cancel purge all use it to decide whether those 8 bytes
// are read or skipped.
bool IsIdOp(uint8_t op) {
  return (op >= uint8_t(ExchangeOp::kGetRequest) &&
          op <= uint8_t(ExchangeOp::kFileDelivered)) ||
         op == uint8_t(ExchangeOp::kExchangeError);
}

// The last component of a path of either computer.
std::string NameOf(std::string_view path) {
  // Both separators are searched, so paths from either computer split: "C:\\a\\b.txt" gives
  // "b.txt" and "/x/y" gives "y". A path with no separator comes back whole, and one ending in a
  // separator gives an empty name.
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path
                                                   : path.substr(cut + 1));
}

}  // namespace

// The counter is seeded once, on first call. The seed mixes the steady-clock milliseconds with the
// process ID, and each call then hands out the next value.
uint64_t NextTransferId() {
  static std::atomic<uint64_t> counter = [] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // The shift binds tighter than ^, so this is (ms << 16) ^ pid. For example, ms 5 and pid 3
    // give 327680 ^ 3 = 327683.
    return uint64_t(ms) << 16 ^ uint64_t(CurrentProcessId());
  }();
  uint64_t id;
  do {
    // The atomic pre-increment gives concurrent callers distinct values. The loop skips 0, which
    // only a wrap can produce, because 0 means "no transfer" in pending_request_ and TransferView.
    id = ++counter;
  } while (id == 0);
  return id;
}

ExchangeEngine::ExchangeEngine(ExchangeHooks hooks, ExchangeOptions options)
    : hooks_(std::move(hooks)),
      options_(std::move(options)),
      outgoing_(std::make_unique<Outgoing>()),
      incoming_(std::make_unique<Incoming>()),
      clipboard_(std::make_unique<ClipboardBuffers>()) {}

// The worker is moved out under the lock and destroyed after the lock is released. Its remaining
// jobs report back under that same lock, so joining it while holding the lock would leave them
// waiting.
ExchangeEngine::~ExchangeEngine() {
  std::unique_ptr<FileWorker> worker;
  {
    Locked locked(*this);
    enabled_ = false;
    ResetTransfersLocked();
    worker = std::move(worker_);
  }
  worker.reset();  // Runs what is left (a temporary file goes), then joins.
}

FileOperations& ExchangeEngine::Files() const {
  // Uses the injected FileOperations when the hooks supply one; otherwise the disk implementation.
  return hooks_.files ? *hooks_.files : DiskFileOperations();
}

void ExchangeEngine::EnableExchange(int permissions, ExchangeSide side) {
  Locked locked(*this);
  side_ = side;
  // The folder is chosen only while none is set. A folder from SetExchangeFolder or an earlier
  // session survives; otherwise the option is used, then the default.
  if (exchange_folder_.empty()) {
    exchange_folder_ = !options_.exchange_folder.empty()
                           ? options_.exchange_folder
                           : Files().DefaultFolder();
  }
  // Unknown bits are dropped: 7 becomes 3.
  permissions_ = permissions & (kExchangeFiles | kExchangeClipboard);
  enabled_ = true;
  *clipboard_ = ClipboardBuffers();
  clipboard_->sync_on = (permissions_ & kExchangeClipboard) != 0;
  // Together with the fresh buffers, this makes the clipboard's current text a baseline rather
  // than something to send.
  clipboard_->take_baseline = true;
  notify_due_ = true;
}

void ExchangeEngine::DisableExchange() {
  std::unique_ptr<FileWorker> worker;
  {
    Locked locked(*this);
    enabled_ = false;
    permissions_ = 0;
    pending_request_ = 0;
    side_ = ExchangeSide::kHost;
    // exchange_folder_ is kept, so it carries over to the next session; side_ goes back to kHost.
    cancelled_.clear();
    queue_.clear();
    ResetTransfersLocked();
    worker = std::move(worker_);
    *clipboard_ = ClipboardBuffers();
    sending_clipboard_ = false;
    remote_folder_.clear();
    remote_entries_.clear();
    SetStatusLocked(kExchangeEndedStatus);
  }
  // Its last jobs find their transfers gone; what they held (a temporary
  // file) goes with them.
  worker.reset();
}

void ExchangeEngine::HandleExchange(std::span<const uint8_t> payload) {
  Locked locked(*this);
  // Fail throws out of HandleExchange. This check and the permission checks below end the session,
  // not just one transfer.
  if (!enabled_ || payload.empty()) Fail("Exchange outside approved session");
  const uint8_t op = payload[0];
  // Clipboard chunks are checked before the files permission, so a clipboard-only session still
  // accepts them.
  if (op == uint8_t(ExchangeOp::kClipboardChunk)) {
    if (!(permissions_ & kExchangeClipboard)) {
      Fail("Clipboard permission denied");
    }
    HandleClipboardChunkLocked(payload);
    return;
  }
  if (!(permissions_ & kExchangeFiles)) Fail("File permission denied");
  // A fresh reader peeks at the ID. A payload too short for it throws here, outside the try below,
  // and so ends the session.
  const uint64_t id = IsIdOp(op) ? ExchangeReader(payload).U64() : 0;
  switch (ExchangeOp(op)) {
    case ExchangeOp::kFileStart:
      // The partner starts a transfer this side already cancelled: the cancel is repeated instead
      // of opening it.
      if (cancelled_.contains(id)) {
        QueueLocked(WriteIdMessage(ExchangeOp::kTransferCancel, id));
        return;
      }
      break;
    case ExchangeOp::kFileAck:
    case ExchangeOp::kFileDelivered:
      // A late answer for an earlier transfer never drives this one.
      if (id != outgoing_->id) return;
      break;
    case ExchangeOp::kFileChunk:
    case ExchangeOp::kFileComplete:
      // Chunks or completions for any incoming transfer but the current one are dropped silently.
      if (id != incoming_->id) return;
      break;
    default:
      break;
  }
  // Errors of a single operation are answered to the peer with an ExchangeError, and the session
  // continues.
  try {
    DispatchLocked(ExchangeOp(op), id, payload);
  } catch (const std::runtime_error& e) {
    FailTransferLocked(id, e.what());
  }
}

// Clears only the matching transfer and pending download. Listing ops carry no ID, so their errors
// go out with ID 0.
void ExchangeEngine::FailTransferLocked(uint64_t id, std::string_view error) {
  ResetTransferLocked(id);
  if (pending_request_ == id) pending_request_ = 0;
  QueueLocked(WriteExchangeError(id, error));
  SetStatusLocked(std::string(kExchangeErrorPrefix) + std::string(error));
}

PeerAccess ExchangeEngine::PeerAccessLocked() const {
  // On the Viewer the partner is confined to the exchange folder; on the Host the folder is left
  // empty. The program folders are passed on both sides.
  return {side_ == ExchangeSide::kViewer ? exchange_folder_ : std::string(),
          options_.program_folders};
}

void ExchangeEngine::DispatchLocked(ExchangeOp op, uint64_t id,
                                    std::span<const uint8_t> payload) {
  ExchangeReader reader(payload);
  // HandleExchange's reader was a temporary, so the ID is skipped again here to reach the fields.
  if (IsIdOp(uint8_t(op))) reader.U64();
  switch (op) {
    case ExchangeOp::kListRequest: {
      const std::string folder = reader.String();
      reader.End();
      ListLocked(folder);
      return;
    }
    case ExchangeOp::kListReply: {
      std::string folder = reader.String();
      const uint32_t count = reader.U32("Missing file count");
      // The count is capped before the vector is sized, so a huge count cannot force a huge
      // allocation.
      if (count > kMaxFolderEntries) Fail("Too many files");
      std::vector<FolderEntry> entries(count);
      for (FolderEntry& entry : entries) {
        entry.name = reader.String();
        if (!IsPlainFileName(entry.name) || HasControlCharacter(entry.name)) {
          Fail("Invalid remote name");
        }
        entry.is_folder = reader.Flag("Bad directory flag");
        entry.size = reader.U64();
      }
      reader.End();
      // The stored listing is replaced only after the whole reply parsed, so a bad reply leaves
      // the previous one shown.
      remote_folder_ = std::move(folder);
      remote_entries_ = std::move(entries);
      notify_due_ = true;
      return;
    }
    case ExchangeOp::kGetRequest: {
      const std::string source = reader.String();
      const std::string destination = reader.String();
      // Exactly one byte, the replace flag, must follow the two strings.
      if (reader.remaining() != 1) Fail("Invalid get request");
      const bool replace = reader.Flag("Invalid get request");
      Files().CheckPeerPath(PeerAccessLocked(), source);
      // The peer's ID is reused, so its FileStart and answers match the peer's pending_request_.
      StartSendFileLocked(source, destination, replace, id);
      return;
    }
    case ExchangeOp::kFileStart:
      HandleFileStartLocked(id, reader);
      return;
    case ExchangeOp::kFileAck:
      reader.End();
      HandleFileAckLocked();
      return;
    case ExchangeOp::kFileChunk:
      HandleFileChunkLocked(id, reader);
      return;
    case ExchangeOp::kFileComplete:
      HandleFileCompleteLocked(payload, reader);
      return;
    case ExchangeOp::kTransferCancel: {
      reader.End();
      // The ID is remembered so that a FileStart arriving later is answered with a cancel.
      AddCancelledLocked(id);
      if (pending_request_ == id) pending_request_ = 0;
      // Queued messages still carrying this transfer's ID are discarded.
      std::erase_if(queue_, [id](const std::vector<uint8_t>& message) {
        return IsIdOp(message[0]) && ExchangeReader(message).U64() == id;
      });
      ResetTransferLocked(id);
      SetStatusLocked("Передача отменена партнёром.");
      return;
    }
    case ExchangeOp::kFileDelivered:
      reader.End();
      HandleFileDeliveredLocked();
      return;
    case ExchangeOp::kExchangeError: {
      const std::string message = reader.String();
      reader.End();
      // Nothing is sent back, so the two sides never exchange errors in a loop.
      if (pending_request_ == id) pending_request_ = 0;
      ResetTransferLocked(id);
      SetStatusLocked(std::string(kExchangeCommandPrefix) + message);
      return;
    }
    default:
      Fail("Unknown exchange operation");
  }
}

void ExchangeEngine::ListLocked(std::string_view folder) {
  FileOperations& files = Files();
  const PeerAccess access = PeerAccessLocked();
  // An empty folder means the side's default: the exchange folder on the Viewer, DefaultFolder on
  // the Host.
  const std::string listed = !folder.empty() ? std::string(folder)
                             : side_ == ExchangeSide::kViewer
                                 ? exchange_folder_
                                 : files.DefaultFolder();
  files.CheckPeerPath(access, listed);
  std::vector<FolderEntry> entries = files.List(listed);
  std::erase_if(entries, [&](const FolderEntry& entry) {
    // "/" is added only when missing: "/home/u" + "a" gives "/home/u/a", and "/" + "a" gives "/a".
    return files.IsProgramPath(
        access, (listed.ends_with('/') ? listed : listed + "/") + entry.name);
  });
  std::vector<uint8_t> reply = WriteListReply(listed, entries);
  // This throw is caught in HandleExchange and answered as an ExchangeError.
  if (reply.size() > kMaxExchangeMessage) Fail("Folder listing too large");
  QueueLocked(std::move(reply));
}

std::optional<std::vector<uint8_t>> ExchangeEngine::NextExchangeMessage() {
  Locked locked(*this);
  if (!enabled_ || Stopping()) return std::nullopt;
  std::vector<uint8_t> message = NextLocked();
  // NextLocked signals "nothing due" with an empty vector.
  if (message.empty()) return std::nullopt;
  return message;
}

// Queued messages ignore the spacing. A file chunk goes only when no clipboard text waits, so
// pending text holds file data back entirely. Example with 20 ms spacing: last chunk at t=100,
// text waiting, now t=110 — a queued message is returned if any, else nothing until t=120.
std::vector<uint8_t> ExchangeEngine::NextLocked() {
  const TimePoint now = hooks_.clock.Now();
  // Text and file data share the pace: one chunk per `chunk_spacing`.
  const bool spaced = now - last_chunk_ >= options_.chunk_spacing;
  const bool text = !clipboard_->current.empty();
  if (text && spaced) {
    last_chunk_ = now;
    return NextClipboardChunkLocked();
  }
  if (!queue_.empty()) {
    std::vector<uint8_t> message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  if (text || !spaced) return {};
  return NextFileChunkLocked(now);
}

TimePoint ExchangeEngine::DueLocked() const {
  if (!enabled_) return TimePoint::max();
  // min means "send now": a queued message is always due.
  if (!queue_.empty()) return TimePoint::min();
  const TimePoint spaced = last_chunk_ + options_.chunk_spacing;
  if (!clipboard_->current.empty() || FileChunkDueLocked()) return spaced;
  return TimePoint::max();
}

TimePoint ExchangeEngine::NextExchangeDue() const { return due_; }

bool ExchangeEngine::SendingClipboard() const { return sending_clipboard_; }

void ExchangeEngine::QueueExchangeMessage(std::vector<uint8_t> message) {
  Locked locked(*this);
  QueueLocked(std::move(message));
}

void ExchangeEngine::QueueLocked(std::vector<uint8_t> message) {
  // Throws once 64 messages wait. wake_due_ makes the sender wake after the lock is released.
  if (queue_.size() >= kMaxExchangeQueue) Fail("Exchange queue full");
  queue_.push_back(std::move(message));
  wake_due_ = true;
}

void ExchangeEngine::StartSendFile(std::string_view source,
                                   std::string_view destination_folder,
                                   bool replace, uint64_t id) {
  Locked locked(*this);
  StartSendFileLocked(source, destination_folder, replace, id);
}

void ExchangeEngine::CancelTransfer(bool notify_peer) {
  Locked locked(*this);
  CancelTransferLocked(notify_peer);
}

void ExchangeEngine::AddCancelledLocked(uint64_t id) {
  cancelled_.insert(id);
  // std::set is ordered, so the smallest ID is evicted, not the oldest; at most 32 IDs are kept.
  if (cancelled_.size() > kMaxCancelledTransfers) {
    cancelled_.erase(cancelled_.begin());
  }
}

void ExchangeEngine::SetExchangeStatus(std::string_view text) {
  Locked locked(*this);
  SetStatusLocked(text);
}

void ExchangeEngine::SetStatusLocked(std::string_view text) {
  status_ = text;
  notify_due_ = true;
}

bool ExchangeEngine::Stopping() const {
  return hooks_.stopping && hooks_.stopping();
}

void ExchangeEngine::CheckCommandLocked(bool files) const {
  if (!enabled_ || Stopping()) Fail("Session ended");
  if (files && !(permissions_ & kExchangeFiles)) {
    Fail("File transfer not permitted");
  }
}

void ExchangeEngine::CheckIdleLocked() const {
  // One transfer per session: a download that was asked for but not yet started counts as busy.
  if (TransferBusyLocked() || pending_request_ != 0) {
    Fail("Another transfer is active");
  }
}

void ExchangeEngine::RequestRemoteListing(std::string_view folder) {
  Locked locked(*this);
  CheckCommandLocked(true);
  QueueLocked(WriteListRequest(folder));
}

void ExchangeEngine::Upload(std::string_view file,
                            std::string_view remote_folder, bool replace) {
  Locked locked(*this);
  CheckCommandLocked(true);
  CheckIdleLocked();
  StartSendFileLocked(file, remote_folder, replace, NextTransferId());
}

void ExchangeEngine::Download(std::string_view remote_file,
                              std::string_view local_folder, bool replace) {
  Locked locked(*this);
  CheckCommandLocked(true);
  CheckIdleLocked();
  const uint64_t id = NextTransferId();
  // Only the request goes out now. pending_ keeps the folder, name and replace answer that the
  // served file must match when it arrives.
  QueueLocked(WriteGetRequest(id, remote_file, local_folder, replace));
  pending_request_ = id;
  pending_ = {std::string(local_folder), NameOf(remote_file), replace};
  notify_due_ = true;
}

void ExchangeEngine::Cancel() {
  Locked locked(*this);
  CheckCommandLocked(true);
  CancelTransferLocked(true);
}

void ExchangeEngine::SetExchangeFolder(std::string_view folder) {
  // The check runs before the lock is taken; if it throws, exchange_folder_ is left unchanged.
  const std::string checked = Files().CheckFolder(folder);
  Locked locked(*this);
  exchange_folder_ = checked;
  notify_due_ = true;
}

ExchangeView ExchangeEngine::View() const {
  // Every field is copied under one lock, so the view is a consistent snapshot.
  Locked locked(*this);
  ExchangeView view;
  view.enabled = enabled_;
  view.permissions = permissions_;
  view.clipboard_sync = clipboard_->sync_on;
  view.status = status_;
  view.remote_folder = remote_folder_;
  view.remote_entries = remote_entries_;
  FillTransferViewsLocked(view);
  view.pending_request = pending_request_;
  view.side = side_;
  view.exchange_folder = exchange_folder_;
  return view;
}

}  // namespace solvanexus
