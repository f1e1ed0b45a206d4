// The exchange engine's file transfer: the two transfer state machines,
// the worker jobs that read, write and save the file data, and the checks
// of what the partner may name.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/fail.h"
#include "exchange/exchange.h"
#include "exchange/exchange_state.h"

namespace solvanexus {
namespace {

std::string JoinLocal(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder gives "/name"; "/home/u" and "x" give "/home/u/x"; "/home/u/" keeps its one
  // slash.
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(name);
}

}  // namespace

std::string KibProgress(uint64_t done, uint64_t size) {
  // Whole KiB, rounded down: 5,000 of 10,240 bytes shows "4 / 10 КБ".
  return std::to_string(done / 1024) + " / " + std::to_string(size / 1024) +
         " КБ";
}

bool ExchangeEngine::TransferBusyLocked() const {
  // One transfer at a time in either direction: a start or send is refused while the other
  // direction is busy.
  return outgoing_->state != OutgoingState::kIdle ||
         incoming_->state != IncomingState::kIdle;
}

void ExchangeEngine::PostLocked(std::function<void()> job) {
  // The worker is created on the first job; it runs its jobs one after another, which the hashes
  // and the save below rely on.
  if (!worker_) worker_ = std::make_unique<FileWorker>();
  worker_->Post(std::move(job));
}

void ExchangeEngine::WaitForFileWork() {
  FileWorker* worker;
  {
    // Only the pointer is taken under the lock: each job ends by taking the exchange lock, so
    // waiting while holding it would never finish.
    std::lock_guard lock(lock_);
    worker = worker_.get();
  }
  // The worker lives until DisableExchange or the destructor, which the
  // callers of this do not run meanwhile.
  if (worker) worker->WaitIdle();
}

// --- Receiving ---

void ExchangeEngine::HandleFileStartLocked(uint64_t id,
                                           ExchangeReader& reader) {
  if (id == 0) Fail("Invalid transfer ID");
  const std::string folder = reader.String();
  const std::string name = reader.String();
  const uint64_t size = reader.U64();
  // Exactly the replace byte must be left, which rejects trailing bytes here.
  if (reader.remaining() != 1) Fail("Invalid file start");
  const bool replace = reader.Flag("Invalid file start");
  if (size > kMaxTransferFileBytes || TransferBusyLocked()) {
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
  const bool own = pending_request_ == id && pending_.folder == folder &&
                   pending_.name == name;
  PeerAccess access = PeerAccessLocked();
  if (own) access.exchange_folder.clear();
  Files().CheckPeerPath(access, JoinLocal(folder, name));
  std::unique_ptr<TargetFile> target = Files().OpenTarget(folder, name);
  const bool exists = target->exists();
  // The partner must ask for replacement itself; without it an existing file is an error.
  if (!replace && exists) Fail("File exists; confirm replacement");
  // The answer to this side's request has arrived, so the request is no longer pending.
  if (pending_request_ == id) pending_request_ = 0;
  Incoming& in = *incoming_;
  in = Incoming();
  in.id = id;  // From here on an error resets the state.
  in.serial = ++serial_;
  in.size = size;
  in.name = name;
  in.replace = replace;
  in.work = std::make_shared<TargetWork>(std::move(target));
  // Past the check above, replace is set; it is taken without asking only for this side's own
  // download with the user's replace.
  if (exists && !(own && pending_.replace)) {
    // Only the user of this computer lets the partner replace a file.
    if (!options_.ask_replace) Fail(kReplaceRefused);
    in.state = IncomingState::kAsking;
    SetStatusLocked("Партнёр хочет заменить файл: " + name);
    // No temporary file is created and no FileAck sent until the user answers, so the sender stays
    // in kStarting.
    return;
  }
  OpenIncomingLocked();
}

void ExchangeEngine::OpenIncomingLocked() {
  Incoming& in = *incoming_;
  in.work->file->Create();
  in.state = IncomingState::kReceiving;
  // The first FileAck goes only after the temporary file exists; it moves the sender from
  // kStarting to kReady.
  QueueLocked(WriteIdMessage(ExchangeOp::kFileAck, in.id));
  SetStatusLocked("Приём: " + in.name);
}

void ExchangeEngine::AnswerReplace(uint64_t id, bool replace) {
  Locked locked(*this);
  Incoming& in = *incoming_;
  // Stale answers are ignored: another transfer, no longer asking, or the exchange disabled.
  if (in.state != IncomingState::kAsking || in.id != id || !enabled_) return;
  try {
    // A refusal takes the same path as an error, ending the transfer and telling the partner.
    if (!replace) Fail(kReplaceRefused);
    OpenIncomingLocked();
  } catch (const std::runtime_error& e) {
    FailTransferLocked(id, e.what());
  }
}

void ExchangeEngine::HandleFileChunkLocked(uint64_t id,
                                           ExchangeReader& reader) {
  Incoming& in = *incoming_;
  const uint64_t offset = reader.U64();
  const std::span<const uint8_t> data = reader.Rest();
  // Chunks must come in order with no gap or overlap, hold 1 to 32,768 bytes and not pass the
  // announced size: with size 70,000 and 65,536 received, the next chunk is at offset 65,536 and
  // at most 4,464 bytes.
  if (in.state != IncomingState::kReceiving || offset != in.received ||
      data.empty() || data.size() > kExchangeChunkBytes ||
      data.size() > in.size - in.received) {
    Fail("Invalid file chunk");
  }
  in.received += data.size();
  ++in.writes_pending;
  PostLocked([this, work = in.work, serial = in.serial,
              bytes = std::vector<uint8_t>(data.begin(), data.end())] {
    if (work->dropped) return;
    bool ok = work->file->Write(bytes);
    try {
      // The hash is fed only with written bytes, in write order, so it covers the file as stored.
      if (ok) work->hash.Update(bytes);
    } catch (const std::runtime_error&) {
      ok = false;
    }
    Locked locked(*this);
    OnWrittenLocked(serial, ok);
  });
  // The sender goes on while the disk catches up, but never more than a
  // few chunks ahead of it.
  if (in.writes_pending <= kWriteBehindChunks) {
    QueueLocked(WriteIdMessage(ExchangeOp::kFileAck, id));
  } else {
    ++in.acks_owed;
  }
  SetStatusLocked("Приём: " + KibProgress(in.received, in.size));
}

void ExchangeEngine::OnWrittenLocked(uint64_t serial, bool ok) {
  Incoming& in = *incoming_;
  // The serial rejects reports of a transfer that was reset or replaced since the job was posted.
  if (in.serial != serial || in.state == IncomingState::kIdle) return;
  --in.writes_pending;
  if (!ok) {
    FailFromWorkerLocked(in.id, "Destination write failed");
  } else if (in.acks_owed > 0) {
    --in.acks_owed;
    // From the worker, a queueing error must not escape into its thread.
    QueueFromWorkerLocked(WriteIdMessage(ExchangeOp::kFileAck, in.id));
  }
}

void ExchangeEngine::HandleFileCompleteLocked(std::span<const uint8_t> payload,
                                              ExchangeReader& reader) {
  Incoming& in = *incoming_;
  if (in.state != IncomingState::kReceiving || in.received != in.size ||
      payload.size() != 9 + sizeof(Sha256Digest)) {
    Fail("Incomplete file");
  }
  Sha256Digest digest;
  std::ranges::copy(reader.Rest(), digest.begin());
  // In kSaving any further chunk or completion fails the state check.
  in.state = IncomingState::kSaving;
  // After the last write: the worker runs its jobs in order.
  PostLocked(
      [this, work = in.work, serial = in.serial, digest, replace = in.replace] {
        if (work->dropped) return;
        std::string error;
        try {
          if (work->hash.Finish() != digest) Fail("File checksum mismatch");
          work->file->Save(replace);
        } catch (const std::runtime_error& e) {
          error = e.what();
        }
        Locked locked(*this);
        OnSavedLocked(serial, error);
      });
}

void ExchangeEngine::OnSavedLocked(uint64_t serial, const std::string& error) {
  Incoming& in = *incoming_;
  // A reset transfer, or one in another state, ignores the report.
  if (in.serial != serial || in.state != IncomingState::kSaving) return;
  const uint64_t id = in.id;
  if (!error.empty()) {
    FailFromWorkerLocked(id, error);
    return;
  }
  *incoming_ = Incoming();
  QueueFromWorkerLocked(WriteIdMessage(ExchangeOp::kFileDelivered, id));
  SetStatusLocked("Файл получен. SHA-256 проверен.");
}

// --- Sending ---

void ExchangeEngine::StartSendFileLocked(std::string_view source,
                                         std::string_view destination_folder,
                                         bool replace, uint64_t id) {
  if (TransferBusyLocked()) Fail("Another transfer is active");
  // Opening may throw before anything changes, leaving the outgoing state idle.
  OpenedSource file = Files().OpenSource(source, kMaxTransferFileBytes);
  auto work = std::make_shared<SourceWork>(std::move(file.file));
  Outgoing out;
  out.state = OutgoingState::kStarting;
  // An ID of 0 asks for a fresh one; otherwise the given ID is kept.
  out.id = id != 0 ? id : NextTransferId();
  out.serial = ++serial_;
  out.size = file.size;
  out.name = file.name;
  out.work = std::move(work);
  // Queued before outgoing_ is set: if queueing throws, the state stays idle and the work is
  // freed.
  QueueLocked(WriteFileStart(out.id, destination_folder, file.name, file.size,
                             replace));
  *outgoing_ = std::move(out);
  // Reads start before the first ack, so chunks are ready when it comes.
  RequestReadsLocked();
  SetStatusLocked("Ожидание готовности получателя…");
}

void ExchangeEngine::RequestReadsLocked() {
  Outgoing& out = *outgoing_;
  // Read-ahead is bounded by reads still pending plus chunks waiting. For 100,000 bytes the reads
  // are 32,768, 32,768, 32,768 and 1,696; each sent chunk calls this again to top up.
  while (out.reads_pending + out.chunks.size() < kReadAheadChunks &&
         out.requested < out.size) {
    const size_t n =
        std::min<uint64_t>(kExchangeChunkBytes, out.size - out.requested);
    out.requested += n;
    ++out.reads_pending;
    PostLocked([this, work = out.work, serial = out.serial, n] {
      if (work->dropped) return;
      std::optional<std::vector<uint8_t>> data(std::in_place, n);
      try {
        if (!work->file->Read(*data)) Fail("Source file read failed");
        // Reads run in order on one worker, so the hash is fed in file order.
        work->hash.Update(*data);
      } catch (const std::runtime_error&) {
        // An empty optional tells OnReadLocked the read failed.
        data.reset();
      }
      Locked locked(*this);
      OnReadLocked(serial, std::move(data));
    });
  }
}

void ExchangeEngine::OnReadLocked(uint64_t serial,
                                  std::optional<std::vector<uint8_t>> data) {
  Outgoing& out = *outgoing_;
  if (out.serial != serial || out.state == OutgoingState::kIdle) return;
  --out.reads_pending;
  if (!data) {
    const uint64_t id = out.id;
    // A read failure ends the transfer here and tells the partner with an error message.
    ResetTransferLocked(id);
    QueueFromWorkerLocked(WriteExchangeError(id, "Source file read failed"));
    SetStatusLocked("Передача остановлена: ошибка чтения файла.");
    return;
  }
  out.chunks.push_back(std::move(*data));
  // wake_due_ wakes the sender once Locked releases the lock.
  wake_due_ = true;  // The chunk may be due.
}

void ExchangeEngine::HandleFileAckLocked() {
  Outgoing& out = *outgoing_;
  if (out.state != OutgoingState::kStarting &&
      out.state != OutgoingState::kInFlight) {
    Fail("Unexpected file acknowledgement");
  }
  out.state = OutgoingState::kReady;
  wake_due_ = true;  // The next chunk may go.
}

bool ExchangeEngine::FileChunkDueLocked() const {
  const Outgoing& out = *outgoing_;
  return out.state == OutgoingState::kReady &&
         (out.sent == out.size || !out.chunks.empty());
}

std::vector<uint8_t> ExchangeEngine::NextFileChunkLocked(TimePoint now) {
  Outgoing& out = *outgoing_;
  if (!FileChunkDueLocked()) return {};
  std::vector<uint8_t> message;
  if (out.sent < out.size) {
    const std::vector<uint8_t> data = std::move(out.chunks.front());
    out.chunks.pop_front();
    // The offset is the byte count sent before this chunk.
    message = WriteFileChunk(out.id, out.sent, data);
    out.sent += data.size();
    // kInFlight holds the next chunk until the receiver acknowledges this one.
    out.state = OutgoingState::kInFlight;
    RequestReadsLocked();
    SetStatusLocked("Отправка: " + KibProgress(out.sent, out.size));
  } else {
    // Every read reported back: the hash is the whole file's.
    message = WriteFileComplete(out.id, out.work->hash.Finish());
    out.state = OutgoingState::kCompleting;
  }
  last_chunk_ = now;
  return message;
}

void ExchangeEngine::HandleFileDeliveredLocked() {
  if (outgoing_->state != OutgoingState::kCompleting) {
    Fail("Unexpected completion");
  }
  *outgoing_ = Outgoing();
  SetStatusLocked("Файл доставлен и проверен.");
}

// --- Both ---

void ExchangeEngine::QueueFromWorkerLocked(std::vector<uint8_t> message) {
  try {
    QueueLocked(std::move(message));
  } catch (const std::runtime_error&) {
    // A queue the sender does not empty: the message is lost; the user's
    // cancel or the session end cleans up.
  }
}

void ExchangeEngine::FailFromWorkerLocked(uint64_t id, std::string_view error) {
  ResetTransferLocked(id);
  if (pending_request_ == id) pending_request_ = 0;
  QueueFromWorkerLocked(WriteExchangeError(id, error));
  SetStatusLocked(std::string(kExchangeErrorPrefix) + std::string(error));
}

// Letting go of the work deletes a temporary file once the worker's jobs
// of it are gone too; they do nothing more.
void ExchangeEngine::ResetOutgoingLocked() {
  if (outgoing_->work) outgoing_->work->dropped = true;
  *outgoing_ = Outgoing();
}

void ExchangeEngine::ResetIncomingLocked() {
  if (incoming_->work) incoming_->work->dropped = true;
  *incoming_ = Incoming();
}

void ExchangeEngine::ResetTransferLocked(uint64_t id) {
  // An idle transfer has ID 0, so an error naming no transfer must not match it.
  if (id == 0) return;
  if (outgoing_->id == id) ResetOutgoingLocked();
  if (incoming_->id == id) ResetIncomingLocked();
}

void ExchangeEngine::ResetTransfersLocked() {
  ResetOutgoingLocked();
  ResetIncomingLocked();
}

void ExchangeEngine::CancelTransferLocked(bool notify_peer) {
  const uint64_t id = outgoing_->id   ? outgoing_->id
                      : incoming_->id ? incoming_->id
                                      : pending_request_;
  pending_request_ = 0;
  if (id != 0) AddCancelledLocked(id);
  ResetTransfersLocked();
  // Emptying the queue drops unsent chunks, so the cancel is not stuck behind them.
  queue_.clear();
  if (notify_peer && enabled_ && id != 0) {
    QueueLocked(WriteIdMessage(ExchangeOp::kTransferCancel, id));
  }
  SetStatusLocked("Передача отменена.");
}

void ExchangeEngine::FillTransferViewsLocked(ExchangeView& view) const {
  const Outgoing& out = *outgoing_;
  const Incoming& in = *incoming_;
  view.outgoing = {out.id, out.name, out.size, out.sent};
  view.incoming = {in.id, in.name, in.size, in.received};
  if (in.state == IncomingState::kAsking) {
    const std::string& path = in.work->file->path();
    // The folder part ends at the last slash, inclusive: "/home/u/a.txt" gives "/home/u/". work is
    // set whenever the state is kAsking.
    view.replace_question = {in.id, path.substr(0, path.rfind('/') + 1),
                             in.name};
  }
}

}  // namespace solvanexus
