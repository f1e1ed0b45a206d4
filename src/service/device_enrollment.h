#ifndef SOLVANEXUS_SERVICE_DEVICE_ENROLLMENT_H_
#define SOLVANEXUS_SERVICE_DEVICE_ENROLLMENT_H_

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_identity.h"
#include "platform/session_notifier.h"
#include "service/service_worker.h"

namespace solvanexus {

// "AA:BB:CC:DD:EE:FF" (upper-case hex) of the first interface, in the
// system's order, that is Ethernet, up, running and has a 6-byte address;
// "" when there is none (a computer with only Wi-Fi sends an empty value).
std::string PrimaryMacText(const std::vector<NetworkInterface>& interfaces);
std::string PrimaryMacText();

// Enrolment of a club computer that boots from a shared image: a code asked
// for with the club owner's login, confirmed by the club's agent, then
// heartbeats every 15 s under the device token; the permanent ID comes with
// the first approved heartbeat. Nothing is stored on disk. Window thread
// except the token accessors; one device request at a time on its worker,
// announced by `SessionNotifier::DeviceAnswer`.
class DeviceEnrollment {
 public:
  using Clock = std::chrono::steady_clock;
  // Without an approved heartbeat for longer than this the enrolment ends.
  static constexpr auto kConfirmationLimit = std::chrono::seconds(85);
  static constexpr size_t kMaxClubLogin = 150;

  enum class Request { kStarted, kBusy, kSessionActive };

  DeviceEnrollment(SessionNotifier& notifier, AccountApi api);
  ~DeviceEnrollment();  // Joins the worker, wipes the token.

  // "Получить код": nothing while a request is in flight; kSessionActive
  // (the window shows "Сначала завершите сеанс.") while a session runs.
  // Otherwise forgets any enrolment and sends "device-request".
  Request RequestEnrollment(bool session_active, std::u16string_view club_login,
                            std::u16string_view computer_name,
                            const std::string& mac);
  // A heartbeat unless a request is in flight or there is no token.
  void SendDeviceHeartbeat(const std::string& relay);
  // Timer tick (every 15 s): the watchdog, else a heartbeat. True when the
  // running session must be stopped (confirmation older than 85 s).
  bool OnTimer(Clock::time_point now, const std::string& relay);
  // On the device notice ("boot_token" must be 64 lower-case hex
  // characters: it is sent as a bearer token). True when the running session
  // must be stopped (a 401 or 403 while enrolled).
  bool OnDeviceAnswer(Clock::time_point now);

  // Thread-safe.
  std::string DeviceToken() const;
  void SetDeviceToken(std::string value);

  bool in_flight() const { return in_flight_; }
  bool enrolled() const { return enrolled_; }
  const std::string& permanent_id() const { return permanent_id_; }
  const std::u16string& enrollment_code() const { return code_; }
  const std::u16string& status_text() const { return status_text_; }

 private:
  void Forget();

  AccountApi api_;
  ServiceWorker worker_;
  mutable std::mutex token_mutex_;
  std::string token_;  // Guarded by token_mutex_.
  std::u16string code_;
  std::string permanent_id_;
  bool enrolled_ = false;
  Clock::time_point last_confirmation_{};
  bool in_flight_ = false;
  bool requesting_ = false;  // Kind of the request in flight.
  std::u16string status_text_ =
      u"После каждого запуска требуется подтверждение агента.\r\nПароль "
      u"клуба не сохраняется в общем образе.";
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_DEVICE_ENROLLMENT_H_
