#include "exchange/exchange.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "base/fail.h"
#include "base/text_conversion.h"
#include "exchange/sha256_stream.h"
#include "platform/folder_files.h"
#include "platform/process_info.h"

namespace solvanexus {
namespace {

bool IsIdOp(uint8_t op) {
  return (op >= uint8_t(ExchangeOp::kGetRequest) &&
          op <= uint8_t(ExchangeOp::kFileDelivered)) ||
         op == uint8_t(ExchangeOp::kExchangeError);
}

std::string Kib(uint64_t done, uint64_t size) {
  return std::to_string(done / 1024) + " / " + std::to_string(size / 1024) +
         " КБ";
}

// Temporary files of transfers into `folder` whose receiving process died
// (only one transfer runs at a time, and none into this folder now): own
// regular files named like ours.
void RemoveLeftoverTemporaries(const FileHandle& folder) {
  ForEachEntry(folder, [&](const std::string& name, const EntryStatus& status) {
    if (IsTemporaryTransferName(name) && status.type == EntryType::kFile &&
        status.owned) {
      RemoveInFolder(folder, name);
    }
    return true;
  });
}

// The last component of a path of either computer.
std::string NameOf(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path
                                                   : path.substr(cut + 1));
}

std::string JoinLocal(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(name);
}

}  // namespace

uint64_t NextTransferId() {
  static std::atomic<uint64_t> counter = [] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return uint64_t(ms) << 16 ^ uint64_t(CurrentProcessId());
  }();
  uint64_t id;
  do {
    id = ++counter;
  } while (id == 0);
  return id;
}

// One direction's transfer; active exactly while `file` is open.
struct ExchangeEngine::Transfer {
  FileHandle file;
  FileHandle folder;  // Incoming: the destination folder.
  uint64_t size = 0;
  uint64_t done = 0;
  uint64_t id = 0;
  std::unique_ptr<Sha256Stream> hash;
  std::string name;       // The file's name.
  std::string temp_name;  // Incoming: the temporary file in `folder`.
  std::string target_path;
  bool ready = false;
  bool in_flight = false;
  bool replace = false;
  bool asking = false;  // Incoming: waits for the local user's answer.

  bool active() const { return file.valid() || asking; }

  // Closes everything, deletes the temporary file, clears every field.
  void Reset() {
    file = FileHandle();
    if (!temp_name.empty()) RemoveInFolder(folder, temp_name);
    *this = Transfer();
  }
};

struct ExchangeEngine::Transfers {
  Transfer outgoing;
  Transfer incoming;
  TimePoint last_chunk{};

  void ResetId(uint64_t id) {
    if (id == 0) return;
    if (outgoing.id == id) outgoing.Reset();
    if (incoming.id == id) incoming.Reset();
  }
  bool busy() const { return outgoing.active() || incoming.active(); }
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

 private:
  ExchangeEngine& engine_;
  std::unique_lock<std::mutex> lock_;
};

ExchangeEngine::ExchangeEngine(ExchangeHooks hooks, ExchangeOptions options)
    : hooks_(std::move(hooks)),
      options_(options),
      transfers_(std::make_unique<Transfers>()),
      clipboard_(std::make_unique<ClipboardBuffers>()) {}

ExchangeEngine::~ExchangeEngine() {
  transfers_->outgoing.Reset();
  transfers_->incoming.Reset();
}

void ExchangeEngine::EnableExchange(int permissions, ExchangeSide side) {
  Locked locked(*this);
  side_ = side;
  if (exchange_folder_.empty()) {
    exchange_folder_ = !options_.exchange_folder.empty()
                           ? options_.exchange_folder
                           : DefaultExchangeFolder(std::getenv);
  }
  permissions_ = permissions & (kExchangeFiles | kExchangeClipboard);
  enabled_ = true;
  *clipboard_ = ClipboardBuffers();
  clipboard_->sync_on = (permissions_ & kExchangeClipboard) != 0;
  clipboard_->take_baseline = true;
  notify_due_ = true;
}

void ExchangeEngine::DisableExchange() {
  Locked locked(*this);
  enabled_ = false;
  permissions_ = 0;
  pending_request_ = 0;
  side_ = ExchangeSide::kHost;
  cancelled_.clear();
  queue_.clear();
  transfers_->outgoing.Reset();
  transfers_->incoming.Reset();
  *clipboard_ = ClipboardBuffers();
  sending_clipboard_ = false;
  remote_folder_.clear();
  remote_entries_.clear();
  SetStatusLocked(kExchangeEndedStatus);
}

void ExchangeEngine::HandleExchange(std::span<const uint8_t> payload) {
  Locked locked(*this);
  if (!enabled_ || payload.empty()) Fail("Exchange outside approved session");
  const uint8_t op = payload[0];
  if (op == uint8_t(ExchangeOp::kClipboardChunk)) {
    if (!(permissions_ & kExchangeClipboard)) {
      Fail("Clipboard permission denied");
    }
    HandleClipboardChunkLocked(payload);
    return;
  }
  if (!(permissions_ & kExchangeFiles)) Fail("File permission denied");
  const uint64_t id = IsIdOp(op) ? ExchangeReader(payload).U64() : 0;
  Transfers& t = *transfers_;
  switch (ExchangeOp(op)) {
    case ExchangeOp::kFileStart:
      if (cancelled_.contains(id)) {
        QueueLocked(WriteIdMessage(ExchangeOp::kTransferCancel, id));
        return;
      }
      break;
    case ExchangeOp::kFileAck:
    case ExchangeOp::kFileDelivered:
      // A late answer for an earlier transfer never drives this one.
      if (id != t.outgoing.id) return;
      break;
    case ExchangeOp::kFileChunk:
    case ExchangeOp::kFileComplete:
      if (id != t.incoming.id) return;
      break;
    default:
      break;
  }
  try {
    DispatchLocked(ExchangeOp(op), id, payload);
  } catch (const std::runtime_error& e) {
    FailTransferLocked(id, e.what());
  }
}

void ExchangeEngine::FailTransferLocked(uint64_t id, std::string_view error) {
  transfers_->ResetId(id);
  if (pending_request_ == id) pending_request_ = 0;
  QueueLocked(WriteExchangeError(id, error));
  SetStatusLocked(std::string(kExchangeErrorPrefix) + std::string(error));
}

PeerAccess ExchangeEngine::PeerAccessLocked() const {
  return {side_ == ExchangeSide::kViewer ? exchange_folder_ : std::string(),
          options_.program_folders};
}

void ExchangeEngine::DispatchLocked(ExchangeOp op, uint64_t id,
                                    std::span<const uint8_t> payload) {
  ExchangeReader reader(payload);
  if (IsIdOp(uint8_t(op))) reader.U64();
  Transfers& t = *transfers_;
  switch (op) {
    case ExchangeOp::kListRequest: {
      const std::string folder = reader.String();
      reader.End();
      const PeerAccess access = PeerAccessLocked();
      const std::string listed = !folder.empty() ? folder
                                 : side_ == ExchangeSide::kViewer
                                     ? exchange_folder_
                                     : DefaultExchangeFolder(std::getenv);
      CheckPeerPath(access, listed);
      std::vector<FolderEntry> entries = ListFolder(listed);
      std::erase_if(entries, [&](const FolderEntry& entry) {
        return IsProgramPath(access, JoinLocal(listed, entry.name));
      });
      std::vector<uint8_t> reply = WriteListReply(listed, entries);
      if (reply.size() > kMaxExchangeMessage) Fail("Folder listing too large");
      QueueLocked(std::move(reply));
      return;
    }
    case ExchangeOp::kListReply: {
      std::string folder = reader.String();
      const uint32_t count = reader.U32("Missing file count");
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
      remote_folder_ = std::move(folder);
      remote_entries_ = std::move(entries);
      notify_due_ = true;
      return;
    }
    case ExchangeOp::kGetRequest: {
      const std::string source = reader.String();
      const std::string destination = reader.String();
      if (reader.remaining() != 1) Fail("Invalid get request");
      const bool replace = reader.Flag("Invalid get request");
      CheckPeerPath(PeerAccessLocked(), source);
      StartSendFileLocked(source, destination, replace, id);
      return;
    }
    case ExchangeOp::kFileStart:
      HandleFileStartLocked(id, reader);
      return;
    case ExchangeOp::kFileAck:
      reader.End();
      if (!t.outgoing.active()) Fail("Unexpected file acknowledgement");
      t.outgoing.ready = true;
      t.outgoing.in_flight = false;
      wake_due_ = true;  // The next chunk may go.
      return;
    case ExchangeOp::kFileChunk: {
      Transfer& in = t.incoming;
      const uint64_t offset = reader.U64();
      const std::span<const uint8_t> data = reader.Rest();
      if (!in.file.valid() || offset != in.done || data.empty() ||
          data.size() > kExchangeChunkBytes ||
          data.size() > in.size - in.done) {
        Fail("Invalid file chunk");
      }
      if (!WriteAll(in.file, data)) Fail("Destination write failed");
      in.hash->Update(data);
      in.done += data.size();
      QueueLocked(WriteIdMessage(ExchangeOp::kFileAck, id));
      SetStatusLocked("Приём: " + Kib(in.done, in.size));
      return;
    }
    case ExchangeOp::kFileComplete: {
      Transfer& in = t.incoming;
      if (!in.file.valid() || in.done != in.size ||
          payload.size() != 9 + sizeof(Sha256Digest)) {
        Fail("Incomplete file");
      }
      if (!std::ranges::equal(in.hash->Finish(), reader.Rest())) {
        Fail("File checksum mismatch");
      }
      if (!SyncToDisk(in.file)) Fail("Cannot flush file");
      in.file = FileHandle();
      CheckTransferPath(in.target_path, PathMode::kMayBeMissing);
      if (!RenameInFolder(in.folder, in.temp_name, in.name, in.replace)) {
        Fail("Cannot save file");
      }
      in.temp_name.clear();  // The file has its final name now.
      if (!SyncToDisk(in.folder)) Fail("Cannot flush file");
      in.Reset();
      QueueLocked(WriteIdMessage(ExchangeOp::kFileDelivered, id));
      SetStatusLocked("Файл получен. SHA-256 проверен.");
      return;
    }
    case ExchangeOp::kTransferCancel: {
      reader.End();
      AddCancelledLocked(id);
      if (pending_request_ == id) pending_request_ = 0;
      std::erase_if(queue_, [id](const std::vector<uint8_t>& message) {
        return IsIdOp(message[0]) && ExchangeReader(message).U64() == id;
      });
      t.ResetId(id);
      SetStatusLocked("Передача отменена партнёром.");
      return;
    }
    case ExchangeOp::kFileDelivered:
      reader.End();
      if (!t.outgoing.active() || t.outgoing.done != t.outgoing.size) {
        Fail("Unexpected completion");
      }
      t.outgoing.Reset();
      SetStatusLocked("Файл доставлен и проверен.");
      return;
    case ExchangeOp::kExchangeError: {
      const std::string message = reader.String();
      reader.End();
      if (pending_request_ == id) pending_request_ = 0;
      t.ResetId(id);
      SetStatusLocked(std::string(kExchangeCommandPrefix) + message);
      return;
    }
    default:
      Fail("Unknown exchange operation");
  }
}

void ExchangeEngine::HandleFileStartLocked(uint64_t id,
                                           ExchangeReader& reader) {
  if (id == 0) Fail("Invalid transfer ID");
  const std::string folder_text = reader.String();
  const std::string name = reader.String();
  const uint64_t size = reader.U64();
  if (reader.remaining() != 1) Fail("Invalid file start");
  const bool replace = reader.Flag("Invalid file start");
  Transfers& t = *transfers_;
  if (size > kMaxTransferFileBytes || t.busy()) {
    Fail("Transfer busy or too large");
  }
  if (HasControlCharacter(name)) Fail("Invalid file path");
  // A name like our temporary files could be taken for a leftover and
  // deleted later.
  if (!IsPlainFileName(name) || IsTemporaryTransferName(name)) {
    Fail("Invalid file name");
  }
  // The answer to this side's own download goes where the local user
  // chose; anything else is the partner's choice and stays in its bounds.
  const bool own = pending_request_ == id && pending_.folder == folder_text &&
                   pending_.name == name;
  PeerAccess access = PeerAccessLocked();
  if (own) access.exchange_folder.clear();
  CheckPeerPath(access, JoinLocal(folder_text, name));
  Transfer& in = t.incoming;
  in.folder = OpenTransferFolder(folder_text);
  RemoveLeftoverTemporaries(in.folder);
  in.id = id;  // From here on an error resets (closes) the state.
  const std::string folder =
      CheckTransferPath(folder_text, PathMode::kMustExist);
  in.target_path =
      CheckTransferPath(JoinLocal(folder, name), PathMode::kMayBeMissing);
  const EntryType existing = StatusInFolder(in.folder, name).type;
  const bool exists =
      existing != EntryType::kMissing && existing != EntryType::kUnreadable;
  if (!replace && exists) Fail("File exists; confirm replacement");
  if (pending_request_ == id) pending_request_ = 0;
  in.name = name;
  in.size = size;
  in.replace = replace;
  if (exists && !(own && pending_.replace)) {
    // Only the user of this computer lets the partner replace a file.
    if (!options_.ask_replace) Fail(kReplaceRefused);
    in.asking = true;
    SetStatusLocked("Партнёр хочет заменить файл: " + name);
    return;
  }
  OpenIncomingLocked();
}

void ExchangeEngine::OpenIncomingLocked() {
  Transfer& in = transfers_->incoming;
  in.asking = false;
  const std::string temp = NewTemporaryTransferName();
  if (OpenInFolder(in.folder, temp, OpenAs::kNewFile, in.file) !=
      OpenResult::kOpened) {
    Fail("Cannot create destination file");
  }
  in.temp_name = temp;
  in.hash = std::make_unique<Sha256Stream>();
  QueueLocked(WriteIdMessage(ExchangeOp::kFileAck, in.id));
  SetStatusLocked("Приём: " + in.name);
}

void ExchangeEngine::AnswerReplace(uint64_t id, bool replace) {
  Locked locked(*this);
  Transfer& in = transfers_->incoming;
  if (!in.asking || in.id != id || !enabled_) return;
  try {
    if (!replace) Fail(kReplaceRefused);
    OpenIncomingLocked();
  } catch (const std::runtime_error& e) {
    FailTransferLocked(id, e.what());
  }
}

void ExchangeEngine::SetExchangeFolder(std::string_view folder) {
  const std::string checked = CheckTransferPath(folder, PathMode::kMustExist);
  OpenTransferFolder(checked);  // A folder, reached without links.
  Locked locked(*this);
  exchange_folder_ = checked;
  notify_due_ = true;
}

void ExchangeEngine::HandleClipboardChunkLocked(
    std::span<const uint8_t> payload) {
  ExchangeReader reader(payload);
  const uint64_t total = reader.U64();
  const uint64_t offset = reader.U64();
  const std::span<const uint8_t> data = reader.Rest();
  if (total < 1 || total > kMaxClipboardBytes || data.empty() ||
      data.size() > kExchangeChunkBytes || offset > total ||
      total - offset < data.size()) {
    Fail("Invalid clipboard chunk");
  }
  ClipboardBuffers& c = *clipboard_;
  if (offset == 0) {
    c.incoming.clear();
    c.incoming_total = total;
  } else if (total != c.incoming_total) {
    Fail("Clipboard chunk out of order");
  }
  if (offset != c.incoming.size()) Fail("Clipboard chunk out of order");
  c.incoming.append(data.begin(), data.end());
  if (c.incoming.size() < total) return;
  std::string text = std::move(c.incoming);
  c.incoming.clear();
  c.incoming_total = 0;
  try {
    if (Utf8ToUtf16(text).find(u'\0') != std::u16string::npos) {
      Fail("Invalid clipboard text");
    }
  } catch (const TextConversionError&) {
    Fail("Invalid clipboard text");
  }
  if (c.sync_on) {
    c.received = std::move(text);
    notify_due_ = true;  // The window thread puts it on the clipboard.
  }
}

std::optional<std::vector<uint8_t>> ExchangeEngine::NextExchangeMessage() {
  Locked locked(*this);
  if (!enabled_ || Stopping()) return std::nullopt;
  try {
    std::vector<uint8_t> message = NextLocked();
    if (message.empty()) return std::nullopt;
    return message;
  } catch (const std::runtime_error& e) {
    const uint64_t id = transfers_->outgoing.id;
    transfers_->outgoing.Reset();
    SetStatusLocked("Передача остановлена: ошибка чтения файла.");
    return WriteExchangeError(id, e.what());
  }
}

TimePoint ExchangeEngine::DueLocked() const {
  if (!enabled_) return TimePoint::max();
  if (!queue_.empty()) return TimePoint::min();
  const TimePoint spaced = transfers_->last_chunk + options_.chunk_spacing;
  if (!clipboard_->current.empty()) return spaced;
  const Transfer& out = transfers_->outgoing;
  if (out.file.valid() && out.ready && !out.in_flight) return spaced;
  return TimePoint::max();
}

TimePoint ExchangeEngine::NextExchangeDue() const { return due_; }

std::vector<uint8_t> ExchangeEngine::NextLocked() {
  ClipboardBuffers& c = *clipboard_;
  const TimePoint now = hooks_.clock.Now();
  // Text and file data share the pace: one chunk per `chunk_spacing`.
  const bool spaced = now - transfers_->last_chunk >= options_.chunk_spacing;
  if (!c.current.empty() && spaced) {
    transfers_->last_chunk = now;
    const size_t n = std::min(kExchangeChunkBytes, c.current.size() - c.offset);
    std::vector<uint8_t> message = WriteClipboardChunk(
        c.current.size(), c.offset,
        std::span(reinterpret_cast<const uint8_t*>(c.current.data()) + c.offset,
                  n));
    c.offset += n;
    if (c.offset == c.current.size()) {
      c.current = c.pending.value_or("");
      c.pending.reset();
      c.offset = 0;
      sending_clipboard_ = !c.current.empty();
    }
    return message;
  }
  if (!queue_.empty()) {
    std::vector<uint8_t> message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  Transfer& out = transfers_->outgoing;
  if (!c.current.empty() || !out.file.valid() || !out.ready || out.in_flight ||
      !spaced) {
    return {};
  }
  std::vector<uint8_t> message;
  if (out.done < out.size) {
    std::vector<uint8_t> data(
        std::min<uint64_t>(kExchangeChunkBytes, out.size - out.done));
    if (!ReadExactly(out.file, data)) Fail("Source file read failed");
    out.hash->Update(data);
    message = WriteFileChunk(out.id, out.done, data);
    out.done += data.size();
    out.in_flight = true;
    SetStatusLocked("Отправка: " + Kib(out.done, out.size));
  } else {
    message = WriteFileComplete(out.id, out.hash->Finish());
    out.ready = false;
    out.in_flight = true;
  }
  transfers_->last_chunk = now;
  return message;
}

bool ExchangeEngine::SendingClipboard() const { return sending_clipboard_; }

void ExchangeEngine::QueueExchangeMessage(std::vector<uint8_t> message) {
  Locked locked(*this);
  QueueLocked(std::move(message));
}

void ExchangeEngine::QueueLocked(std::vector<uint8_t> message) {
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

void ExchangeEngine::StartSendFileLocked(std::string_view source,
                                         std::string_view destination_folder,
                                         bool replace, uint64_t id) {
  Transfers& t = *transfers_;
  if (t.busy()) Fail("Another transfer is active");
  TransferSource file = OpenTransferSource(source, kMaxTransferFileBytes);
  Transfer& out = t.outgoing;
  out.file = std::move(file.file);
  out.size = file.size;
  out.id = id != 0 ? id : NextTransferId();
  out.name = file.name;
  try {
    out.hash = std::make_unique<Sha256Stream>();
    QueueLocked(WriteFileStart(out.id, destination_folder, file.name, file.size,
                               replace));
  } catch (...) {
    out.Reset();
    throw;
  }
  SetStatusLocked("Ожидание готовности получателя…");
}

void ExchangeEngine::CancelTransfer(bool notify_peer) {
  Locked locked(*this);
  CancelTransferLocked(notify_peer);
}

void ExchangeEngine::CancelTransferLocked(bool notify_peer) {
  Transfers& t = *transfers_;
  const uint64_t id = t.outgoing.id   ? t.outgoing.id
                      : t.incoming.id ? t.incoming.id
                                      : pending_request_;
  pending_request_ = 0;
  if (id != 0) AddCancelledLocked(id);
  t.outgoing.Reset();
  t.incoming.Reset();
  queue_.clear();
  if (notify_peer && enabled_ && id != 0) {
    QueueLocked(WriteIdMessage(ExchangeOp::kTransferCancel, id));
  }
  SetStatusLocked("Передача отменена.");
}

void ExchangeEngine::AddCancelledLocked(uint64_t id) {
  cancelled_.insert(id);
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
  if (transfers_->busy() || pending_request_ != 0) {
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

void ExchangeEngine::SetClipboardSync(bool on) {
  Locked locked(*this);
  CheckCommandLocked(false);
  ClipboardBuffers& c = *clipboard_;
  c.sync_on = on && (permissions_ & kExchangeClipboard);
  if (hooks_.clipboard) c.last_seen = hooks_.clipboard->ChangeCount();
  c.take_baseline = false;
  notify_due_ = true;
}

void ExchangeEngine::PushClipboardText() {
  Locked locked(*this);
  ClipboardBuffers& c = *clipboard_;
  ::solvanexus::Clipboard* clipboard = hooks_.clipboard;
  if (!clipboard || !enabled_ || Stopping() ||
      !(permissions_ & kExchangeClipboard)) {
    return;
  }
  if (c.take_baseline) {
    c.take_baseline = false;
    c.last_seen = clipboard->ChangeCount();
  }
  if (!c.sync_on) return;
  if (c.received) {
    // Checked when it arrived; noted as seen so it is not sent back.
    if (clipboard->SetText(Utf8ToUtf16(*c.received))) {
      c.last_seen = clipboard->ChangeCount();
    }
    c.received.reset();
  }
  const uint64_t count = clipboard->ChangeCount();
  if (count == c.last_seen) return;
  std::optional<std::u16string> units = clipboard->Text(kMaxClipboardBytes);
  if (!units) return;  // Looked at again on the next tick.
  c.last_seen = count;
  units->resize(std::min(units->find(u'\0'), units->size()));
  if (units->size() > kMaxClipboardBytes) return;
  std::string text;
  try {
    text = Utf16ToUtf8(*units);
  } catch (const TextConversionError&) {
    return;
  }
  if (text.empty() || text.size() > kMaxClipboardBytes) return;
  if (c.current.empty()) {
    c.current = std::move(text);
    c.offset = 0;
    sending_clipboard_ = true;
  } else {
    c.pending = std::move(text);
  }
  wake_due_ = true;
}

ExchangeView ExchangeEngine::View() const {
  Locked locked(*this);
  ExchangeView view;
  view.enabled = enabled_;
  view.permissions = permissions_;
  view.clipboard_sync = clipboard_->sync_on;
  view.status = status_;
  view.remote_folder = remote_folder_;
  view.remote_entries = remote_entries_;
  for (auto [from, to] : {std::pair{&transfers_->outgoing, &view.outgoing},
                          std::pair{&transfers_->incoming, &view.incoming}}) {
    *to = {from->id, from->name, from->size, from->done};
  }
  view.pending_request = pending_request_;
  view.side = side_;
  view.exchange_folder = exchange_folder_;
  const Transfer& in = transfers_->incoming;
  if (in.asking) {
    view.replace_question = {
        in.id, in.target_path.substr(0, in.target_path.rfind('/') + 1),
        in.name};
  }
  return view;
}

}  // namespace solvanexus
