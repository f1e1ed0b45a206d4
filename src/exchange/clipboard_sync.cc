// The exchange engine's clipboard sync: received text assembled and put on
// the clipboard, the clipboard's text queued and cut into chunks.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/fail.h"
#include "base/text_conversion.h"
#include "exchange/exchange.h"
#include "exchange/exchange_state.h"

namespace solvanexus {

void ExchangeEngine::HandleClipboardChunkLocked(
    std::span<const uint8_t> payload) {
  ExchangeReader reader(payload);
  // The payload is the total, then this chunk's offset, then the rest as data.
  const uint64_t total = reader.U64();
  const uint64_t offset = reader.U64();
  const std::span<const uint8_t> data = reader.Rest();
  // The check total - offset < data.size() runs only after offset > total is ruled out, so the
  // subtraction cannot wrap. For example total 10 with offset 8 allows at most 2 bytes.
  if (total < 1 || total > kMaxClipboardBytes || data.empty() ||
      data.size() > kExchangeChunkBytes || offset > total ||
      total - offset < data.size()) {
    Fail("Invalid clipboard chunk");
  }
  ClipboardBuffers& c = *clipboard_;
  // Offset 0 starts a new text and drops any half-built one. Later chunks must carry the same
  // total and continue exactly where the buffer ends.
  if (offset == 0) {
    c.incoming.clear();
    c.incoming_total = total;
  } else if (total != c.incoming_total) {
    Fail("Clipboard chunk out of order");
  }
  if (offset != c.incoming.size()) Fail("Clipboard chunk out of order");
  c.incoming.append(data.begin(), data.end());
  if (c.incoming.size() < total) return;
  // The buffer is emptied before validation, so the next text starts clean even when this one is
  // refused.
  std::string text = std::move(c.incoming);
  c.incoming.clear();
  c.incoming_total = 0;
  try {
    // The text must be strict UTF-8 with no NUL character; both faults give the same message.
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

std::vector<uint8_t> ExchangeEngine::NextClipboardChunkLocked() {
  ClipboardBuffers& c = *clipboard_;
  // Each call sends at most kExchangeChunkBytes, starting at the current offset.
  const size_t n = std::min(kExchangeChunkBytes, c.current.size() - c.offset);
  std::vector<uint8_t> message = WriteClipboardChunk(
      c.current.size(), c.offset,
      std::span(reinterpret_cast<const uint8_t*>(c.current.data()) + c.offset,
                n));
  c.offset += n;
  // Once current is fully sent, the pending text, if any, becomes current.
  if (c.offset == c.current.size()) {
    c.current = c.pending.value_or("");
    c.pending.reset();
    c.offset = 0;
    sending_clipboard_ = !c.current.empty();
  }
  return message;
}

void ExchangeEngine::SetClipboardSync(bool on) {
  Locked locked(*this);
  CheckCommandLocked(false);
  ClipboardBuffers& c = *clipboard_;
  // Sync turns on only when the session's permissions include clipboard exchange. Recording the
  // change count keeps text copied before this call from being sent.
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
  // A baseline only records the change count, so the clipboard's content at that moment is never
  // sent.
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
  // The count is recorded before the text is checked, so refused text is not read again until the
  // clipboard changes.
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
  // While a text is being sent, newer text replaces any pending one, so only the latest waits.
  if (c.current.empty()) {
    c.current = std::move(text);
    c.offset = 0;
    sending_clipboard_ = true;
  } else {
    c.pending = std::move(text);
  }
  wake_due_ = true;
}

}  // namespace solvanexus
