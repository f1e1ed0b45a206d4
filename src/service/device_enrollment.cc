/*
 * Registers this computer with the club service and keeps the registration alive.
 * RequestEnrollment sends the club login, computer name and MAC text in a device-request, whose
 * answer gives a boot token and a code. Timer ticks then send device-heartbeat with that token. An
 * answer with state approved stores the permanent ID, marks the computer enrolled and refreshes
 * the confirmation time that OnTimer checks. requesting_ tells OnDeviceAnswer which kind of answer
 * it holds.
 */
#include "service/device_enrollment.h"

#include <stdexcept>

#include "base/hex.h"
#include "base/random.h"
#include "base/text_conversion.h"
#include "service/form_encoding.h"

namespace solvanexus {
namespace {

constexpr char16_t kMalformed[] = u"Некорректный ответ сервера регистрации.";
constexpr char16_t kUnavailable[] =
    u"Сервер регистрации недоступен. Получите новый код.";

}  // namespace

std::string PrimaryMacText(const std::vector<NetworkInterface>& interfaces) {
  // The first interface, in list order, that is Ethernet, up and running and has a 6-byte address
  // wins; with none, the text is empty.
  for (const NetworkInterface& item : interfaces) {
    if (!item.ethernet || !item.up || !item.running ||
        item.address.size() != 6) {
      continue;
    }
    std::string text;
    // Each byte goes through ToUpperHex, and the six groups are joined by five colons.
    for (const uint8_t byte : item.address) {
      if (!text.empty()) text += ':';
      text += ToUpperHex({&byte, 1});
    }
    return text;
  }
  return "";
}

std::string PrimaryMacText() { return PrimaryMacText(ListNetworkInterfaces()); }

DeviceEnrollment::DeviceEnrollment(SessionNotifier& notifier, AccountApi api)
    : api_(std::move(api)), worker_([&notifier] { notifier.DeviceAnswer(); }) {}

DeviceEnrollment::~DeviceEnrollment() {
  // Joining first lets a heartbeat job that captures this finish before the token is wiped.
  worker_.Join();
  SetDeviceToken("");
}

std::string DeviceEnrollment::DeviceToken() const {
  std::lock_guard lock(token_mutex_);
  return token_;
}

void DeviceEnrollment::SetDeviceToken(std::string value) {
  std::lock_guard lock(token_mutex_);
  // The old token is wiped before it is replaced, under the same lock that DeviceToken copies
  // under.
  Wipe(token_);
  token_ = std::move(value);
}

void DeviceEnrollment::Forget() {
  SetDeviceToken("");
  permanent_id_.clear();
  enrolled_ = false;
}

DeviceEnrollment::Request DeviceEnrollment::RequestEnrollment(
    bool session_active, std::u16string_view club_login,
    std::u16string_view computer_name, const std::string& mac) {
  if (in_flight_) return Request::kBusy;
  if (session_active) return Request::kSessionActive;
  worker_.Join();
  std::string body;
  try {
    // The club login is cut to kMaxClubLogin UTF-16 units. A conversion failure reports a
    // malformed request and returns kBusy without touching the current registration.
    body =
        "club=" + FormEncode(Utf16ToUtf8(club_login.substr(0, kMaxClubLogin))) +
        "&name=" + FormEncode(Utf16ToUtf8(computer_name)) +
        "&mac=" + FormEncode(mac);
  } catch (const std::runtime_error&) {
    status_text_ = kMalformed;
    return Request::kBusy;
  }
  // Only a request that will actually be sent clears the earlier registration.
  Forget();
  in_flight_ = true;
  requesting_ = true;
  worker_.Start([this, body = std::move(body)]() mutable {
    return api_("device-request", std::move(body), "");
  });
  return Request::kStarted;
}

void DeviceEnrollment::SendDeviceHeartbeat(const std::string& relay) {
  std::string token = DeviceToken();
  // Nothing is sent while a request runs or before a device-request answer has given a token.
  if (in_flight_ || token.empty()) return;
  worker_.Join();
  in_flight_ = true;
  requesting_ = false;
  worker_.Start([this, body = "relay=" + FormEncode(relay),
                 token = std::move(token)]() mutable {
    return CallAndWipe(api_, "device-heartbeat", std::move(body), token);
  });
}

bool DeviceEnrollment::OnTimer(Clock::time_point now,
                               const std::string& relay) {
  // Only an enrolled computer can time out; the confirmation time moves only on an approved
  // heartbeat answer.
  if (enrolled_ && now - last_confirmation_ > kConfirmationLimit) {
    Forget();
    status_text_ =
        u"Сервер не подтверждает регистрацию. Сеанс остановлен; получите "
        u"новый код.";
    return true;
  }
  SendDeviceHeartbeat(relay);
  return false;
}

bool DeviceEnrollment::OnDeviceAnswer(Clock::time_point now) {
  AccountResponse answer = worker_.Finish();
  in_flight_ = false;
  bool stop_session = false;
  const auto field = [&](const char* key) -> const std::string* {
    const auto found = answer.fields.find(key);
    return found == answer.fields.end() ? nullptr : &found->second;
  };
  try {
    if (answer.status == 200 && requesting_) {
      const std::string* token = field("boot_token");
      const std::string* code = field("code");
      if (token == nullptr || !IsLowerHex(*token, 64) || code == nullptr) {
        throw std::runtime_error("malformed");
      }
      // The code is converted before the token is stored, so a bad code leaves no token and no
      // heartbeats start.
      code_ = Utf8ToUtf16(*code);
      SetDeviceToken(*token);
      status_text_ = u"Код регистрации: " + code_ +
                     u"\r\nДействует 10 минут. Подтвердите его в агенте "
                     u"клуба.";
    } else if (answer.status == 200) {
      const std::string* state = field("state");
      if (state == nullptr) throw std::runtime_error("malformed");
      if (*state == "approved") {
        const std::string* id = field("id");
        const std::string* name = field("name");
        if (id == nullptr || name == nullptr) {
          throw std::runtime_error("malformed");
        }
        // Both conversions run before any state changes, so a malformed name or ID leaves the
        // registration unchanged.
        const std::u16string name_text = Utf8ToUtf16(*name);
        const std::u16string id_text = Utf8ToUtf16(*id);
        permanent_id_ = *id;
        enrolled_ = true;
        last_confirmation_ = now;
        status_text_ = u"ПК зарегистрирован: " + name_text +
                       u"\r\nПостоянный ID: " + id_text +
                       u"\r\nДля сеанса нажмите «Предоставить доступ».";
      } else {
        // Any other state keeps waiting and shows the code from the device-request answer.
        status_text_ = u"Ожидание подтверждения. Код: " + code_;
      }
    } else {
      status_text_ = kUnavailable;
      // stop_session reads enrolled_ before Forget clears it, so only a registered computer stops
      // its session.
      if (answer.status == 401 || answer.status == 403) {
        stop_session = enrolled_;
        Forget();
      }
    }
  } catch (const std::runtime_error&) {
    status_text_ = kMalformed;
  }
  WipeFields(answer.fields);
  return stop_session;
}

}  // namespace solvanexus
