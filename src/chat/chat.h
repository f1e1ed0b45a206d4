#ifndef SOLVANEXUS_CHAT_CHAT_H_
#define SOLVANEXUS_CHAT_CHAT_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/packet.h"
#include "platform/session_notifier.h"

namespace solvanexus {

// A message is one `ChatMessage` packet's payload.
inline constexpr size_t kMaxChatBytes = kMaxChatPayload;
inline constexpr size_t kMaxTranscriptLines = 100;
inline constexpr size_t kMaxOutgoingChat = 16;

inline constexpr std::string_view kOwnChatPrefix = "Вы: ";
inline constexpr std::string_view kPeerChatPrefix = "Партнёр: ";
inline constexpr std::string_view kHostChatStartLine =
    "Сеанс начался. Чат не сохраняется; последние 100 сообщений доступны до "
    "следующего подключения.";
inline constexpr std::string_view kViewerChatStartLine =
    "Сеанс начался. Переписка не сохраняется.";

// A message may travel when it is 1 to 2,048 bytes of strict UTF-8 with at
// least one character other than a blank, and free of control characters
// (below U+0020, U+007F) and of the bidirectional controls U+202A to U+202E
// and U+2066 to U+2069.
bool IsValidChatMessage(std::string_view text);

// The chat of the current connection, on either side: the transcript of the
// last 100 lines (in memory only), the outgoing queue of at most 16
// messages, and the counters the chat window shows. Thread-safe: the chat
// lock guards the transcript and the queue; packets go out outside it.
class Chat {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Hooks {
    std::function<TimePoint()> clock = std::chrono::steady_clock::now;
    // Told of every transcript change (the window then reads the lines).
    SessionNotifier* notifier = nullptr;
    // The session is stopping: nothing more is queued.
    std::function<bool()> stopping;
    // Wakes the sending loop after a message was queued.
    std::function<void()> wake_sender;
  };

  explicit Chat(Hooks hooks);

  // A new connection starts: next epoch, chat not allowed, counters zero,
  // queue and transcript empty; tells the window (own line, epoch 0).
  void ResetChat();

  // Set when the session is approved, from its chat right; cleared when it
  // ends.
  void set_chat_allowed(bool allowed) { chat_allowed_ = allowed; }
  bool chat_allowed() const { return chat_allowed_; }

  // Chat is allowed, the session is not stopping and 500 ms have passed
  // since the last accepted message: a valid message would be taken now.
  bool ReadyToQueue() const;

  // Window thread: queues one local message. False when nothing was queued:
  // chat not allowed, stopping, less than 500 ms after the last accepted
  // message, not a valid message, or 16 messages already waiting (that
  // send still counts for the 500 ms).
  bool QueueChat(std::string_view text);

  // Sending loop, once per round: when `rights` include chat, takes the
  // queue and sends each message in order through `send` (a `ChatMessage`
  // payload), adding it to the transcript once it went out.
  void SendChatStep(int rights,
                    const std::function<void(std::span<const uint8_t>)>& send);

  // Receiving thread: one `ChatMessage` payload that passed the session's
  // rights and rate checks. Throws "Invalid chat message".
  void ReceiveChat(std::span<const uint8_t> payload);

  // Adds a line, dropping the oldest beyond 100, and tells the window.
  void AppendTranscript(std::string_view line, bool incoming);

  std::vector<std::string> Transcript() const;
  uint64_t epoch() const { return epoch_; }
  uint64_t received_count() const { return received_; }
  // The chat window came to the foreground: what was received is seen.
  void MarkSeen() { seen_ = received_.load(); }
  uint64_t seen_count() const { return seen_; }

 private:
  const Hooks hooks_;
  std::atomic<bool> chat_allowed_{false};
  std::atomic<uint64_t> epoch_{0};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> seen_{0};

  mutable std::mutex lock_;  // The chat lock; guards everything below.
  std::deque<std::string> transcript_;
  std::vector<std::string> outgoing_;
  std::optional<TimePoint> last_send_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_CHAT_CHAT_H_
