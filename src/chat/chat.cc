/*
 * Validates and carries the chat of one connection. Local text is queued under the chat lock, at
 * least 500 ms apart. The sending loop takes the queue each round and records each line it sent.
 * Received payloads are checked and recorded. Each transcript change tells the notifier with the
 * current epoch.
 */
#include "chat/chat.h"

#include <stdexcept>

#include "base/rights.h"
#include "base/text_conversion.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;

constexpr auto kSendInterval = 500ms;

// Refuses control characters and the bidirectional embedding, override and isolate controls.
bool IsForbidden(char16_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool IsValidChatMessage(std::string_view text) {
  if (text.empty() || text.size() > kMaxChatBytes) return false;
  std::u16string wide;
  try {
    wide = Utf8ToUtf16(text);
  } catch (const std::runtime_error&) {
    return false;
  }
  // A message made only of spaces is refused; visible becomes true at the first other character.
  bool visible = false;
  for (const char16_t c : wide) {
    if (IsForbidden(c)) return false;
    visible = visible || c != u' ';
  }
  return visible;
}

Chat::Chat(Hooks hooks) : hooks_(std::move(hooks)) {}

void Chat::ResetChat() {
  {
    std::lock_guard lock(lock_);
    ++epoch_;
    chat_allowed_ = false;
    received_ = 0;
    seen_ = 0;
    outgoing_.clear();
    transcript_.clear();
    last_send_.reset();
  }
  if (hooks_.notifier) hooks_.notifier->TranscriptChanged(false, 0);
}

bool Chat::ReadyToQueue() const {
  if (!chat_allowed_ || (hooks_.stopping && hooks_.stopping())) return false;
  const TimePoint now = hooks_.clock();
  std::lock_guard lock(lock_);
  return !last_send_ || now - *last_send_ >= kSendInterval;
}

bool Chat::QueueChat(std::string_view text) {
  if (!chat_allowed_ || (hooks_.stopping && hooks_.stopping())) return false;
  const TimePoint now = hooks_.clock();
  {
    std::lock_guard lock(lock_);
    if (last_send_ && now - *last_send_ < kSendInterval) return false;
    // An invalid message returns before last_send_ is updated, so it does not delay the next try.
    if (!IsValidChatMessage(text)) return false;
    last_send_ = now;
    if (outgoing_.size() >= kMaxOutgoingChat) return false;
    outgoing_.emplace_back(text);
  }
  if (hooks_.wake_sender) hooks_.wake_sender();
  return true;
}

void Chat::SendChatStep(
    int rights, const std::function<void(std::span<const uint8_t>)>& send) {
  if (!(rights & kRightChat)) return;
  std::vector<std::string> messages;
  {
    std::lock_guard lock(lock_);
    // Swapping takes the whole queue in one step under the lock. Send then runs outside the lock,
    // and messages queued meanwhile wait for the next round.
    messages.swap(outgoing_);
  }
  for (const std::string& message : messages) {
    send(std::span(reinterpret_cast<const uint8_t*>(message.data()),
                   message.size()));
    // A line enters the transcript only after send has returned for it.
    AppendTranscript(std::string(kOwnChatPrefix).append(message), false);
  }
}

void Chat::ReceiveChat(std::span<const uint8_t> payload) {
  const std::string_view text(reinterpret_cast<const char*>(payload.data()),
                              payload.size());
  if (!IsValidChatMessage(text)) {
    throw std::runtime_error("Invalid chat message");
  }
  // Only messages that passed validation are counted; MarkSeen copies this count.
  ++received_;
  AppendTranscript(std::string(kPeerChatPrefix).append(text), true);
}

void Chat::AppendTranscript(std::string_view line, bool incoming) {
  uint64_t epoch = 0;
  {
    std::lock_guard lock(lock_);
    transcript_.emplace_back(line);
    while (transcript_.size() > kMaxTranscriptLines) transcript_.pop_front();
    // The epoch is read under the same lock as the append, so the notification names the
    // connection the line was added under.
    epoch = epoch_;
  }
  if (hooks_.notifier) hooks_.notifier->TranscriptChanged(incoming, epoch);
}

std::vector<std::string> Chat::Transcript() const {
  std::lock_guard lock(lock_);
  return {transcript_.begin(), transcript_.end()};
}

}  // namespace solvanexus
