#ifndef SOLVANEXUS_PLATFORM_SESSION_NOTIFIER_H_
#define SOLVANEXUS_PLATFORM_SESSION_NOTIFIER_H_

#include <atomic>
#include <cstdint>

namespace solvanexus {

// What a notice tells the window. Notices carry no data: the window reads
// the shared state they point at (frame, pointer, status text, transcript,
// exchange, service answer slots).
enum class SessionEvent : uint8_t {
  kFrameReady,            // A new frame is ready to paint.
  kStatusChanged,         // The status text changed.
  kSessionEnded,          // The session thread is over; join it.
  kSaveAddressBookEntry,  // First displayed update: save the entry.
  kAccountAnswer,         // The account worker's answer is in its slot.
  kTranscriptChanged,     // Chat lines changed; see `incoming`, `epoch`.
  kDeviceAnswer,          // The club device worker's answer.
  kRouteAnswer,           // The public route worker's answer.
  kPointerChanged,        // The remote pointer changed.
  kExchangeChanged,       // File/clipboard exchange state or status.
};

struct SessionNotice {
  SessionEvent event = SessionEvent::kStatusChanged;
  // kTranscriptChanged only: an incoming (peer's) line, and the chat epoch
  // the change belongs to (a notice of an older epoch is stale).
  bool incoming = false;
  uint64_t epoch = 0;

  bool operator==(const SessionNotice&) const = default;
};

// The one way session and service threads reach the window. Every call is
// made from any thread, never blocks on the window and never calls back.
// "Frame ready" and "pointer changed" are coalesced: while one is pending
// (delivered but not yet taken by the window) another is not delivered; the
// window calls the matching Take* before it reads the frame or pointer, so
// a change after its read delivers a fresh notice.
class SessionNotifier {
 public:
  virtual ~SessionNotifier() = default;

  void FrameReady();
  void PointerChanged();
  void StatusChanged() { Deliver({SessionEvent::kStatusChanged}); }
  void SessionEnded() { Deliver({SessionEvent::kSessionEnded}); }
  void SaveAddressBookEntry() {
    Deliver({SessionEvent::kSaveAddressBookEntry});
  }
  void TranscriptChanged(bool incoming, uint64_t epoch) {
    Deliver({SessionEvent::kTranscriptChanged, incoming, epoch});
  }
  void ExchangeChanged() { Deliver({SessionEvent::kExchangeChanged}); }
  void AccountAnswer() { Deliver({SessionEvent::kAccountAnswer}); }
  void RouteAnswer() { Deliver({SessionEvent::kRouteAnswer}); }
  void DeviceAnswer() { Deliver({SessionEvent::kDeviceAnswer}); }

  // Window thread, on handling kFrameReady / kPointerChanged.
  void TakeFrameReady() { frame_pending_.store(false); }
  void TakePointerChanged() { pointer_pending_.store(false); }

 protected:
  // Hands one notice to the window (posts it to the window thread).
  virtual void Deliver(const SessionNotice& notice) = 0;

 private:
  std::atomic<bool> frame_pending_{false};
  std::atomic<bool> pointer_pending_{false};
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_SESSION_NOTIFIER_H_
