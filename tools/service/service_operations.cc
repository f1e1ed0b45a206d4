/*
 * Serves the service's form-encoded operations, one Call object per request. Run parses the body,
 * wipes it, takes the bearer token if a header was given, and has Dispatch pick the operation by
 * name and call the store. Both success and Refusal answers are returned as form text. Tokens,
 * boot tokens and route secrets reach the store only as SHA-256 hex hashes or derived IDs. The
 * Call destructor wipes the form, the token and the answer values. Sweep prunes the sign-in
 * limiter and asks the store to drop stale routes, pending devices and tokens.
 */
#include "service/service_operations.h"

#include <openssl/sha.h>

#include <cctype>
#include <chrono>
#include <utility>
#include <vector>

#include "base/hex.h"
#include "base/random.h"
#include "service/display_text.h"
#include "service/form_encoding.h"
#include "service/installation_identity.h"

namespace solvanexus::service {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Thrown inside an operation to answer with `status` and "error=<code>".
struct Refusal {
  int status;
  std::string code;
};

// Unix time in whole seconds; every expiry and "since" bound below is computed from it.
Seconds Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The store never sees a presented token, only this digest, so login, logout, heartbeats and
// SignedIn all hash before looking up.
std::string Sha256Hex(std::string_view bytes) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  return ToLowerHex(digest);
}

// 32 random bytes in lower-case hex, the form BearerToken later accepts; the raw bytes are wiped
// once encoded.
std::string RandomToken() {
  uint8_t bytes[32];
  FillRandom(bytes);
  std::string token = ToLowerHex(bytes);
  Wipe(bytes);
  return token;
}

// Empty text passes, so callers must check the length first, as IsDirectoryId and IsRelayValue do.
bool IsUpperHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// "G" (public) or "K" (club device) followed by 11 upper-case hex digits.
bool IsDirectoryId(std::string_view id, char kind) {
  // For example "G0123456789A": the kind letter plus 11 digits makes 12 characters.
  return id.size() == 12 && id[0] == kind && IsUpperHex(id.substr(1));
}

// A relay ID (12 upper-case hex digits), or empty while no Host waits.
bool IsRelayValue(std::string_view relay) {
  return relay.empty() || (relay.size() == 12 && IsUpperHex(relay));
}

// Only values are form-encoded; keys are fixed names or index suffixes built in this file.
std::string FormText(const Fields& fields) {
  std::string body;
  for (const auto& [key, value] : fields) {
    if (!body.empty()) body += '&';
    body += key + "=" + FormEncode(value);
  }
  return body;
}

// Eight characters of the access-code alphabet (32 characters, so one
// random byte modulo 32 is uniform).
std::string NewCode() {
  static constexpr std::string_view kAlphabet =
      "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  uint8_t bytes[8];
  FillRandom(bytes);
  std::string code;
  // 256 is a multiple of 32, so each character comes from exactly 8 byte values; byte 65 gives 65
  // % 32 = 1, which is '3'.
  for (const uint8_t byte : bytes) code.push_back(kAlphabet[byte % 32]);
  return code;
}

// 6 bytes give 12 hex digits; 11 are kept after the 'K', then upper-cased so the result passes
// IsDirectoryId(id, 'K').
std::string NewPermanentId() {
  uint8_t bytes[6];
  FillRandom(bytes);
  std::string id(1, 'K');
  id += ToLowerHex(bytes).substr(0, 11);
  for (char& c : id) c = static_cast<char>(std::toupper(c));
  return id;
}

// A missing key answers 400 "missing_<key>", and a value over max_size bytes answers 400
// "long_<key>". The returned reference points into the form, so it is valid only while that form
// lives.
const std::string& Required(const FormFields& form, const std::string& key,
                            size_t max_size = 256) {
  const auto found = form.find(key);
  if (found == form.end()) throw Refusal{400, "missing_" + key};
  if (found->second.size() > max_size) throw Refusal{400, "long_" + key};
  return found->second;
}

// An absent relay field counts as empty, meaning no Host is waiting.
std::string RelayField(const FormFields& form) {
  const auto relay = form.find("relay");
  std::string value = relay == form.end() ? std::string() : relay->second;
  if (!IsRelayValue(value)) throw Refusal{400, "bad_relay"};
  return value;
}

}  // namespace

// One request: its form, token and answer, wiped when it ends.
class ServiceOperations::Call {
 public:
  // The address is held by reference, so the caller's string must outlive the Call; Serve
  // guarantees this by keeping the Call local.
  Call(ServiceOperations& service, std::string_view operation,
       const std::string& address)
      : service_(service),
        options_(service.options_),
        store_(service.store_),
        operation_(operation),
        address_(address) {}
  ~Call() {
    WipeFields(form_);
    Wipe(token_);
    for (auto& [key, value] : answer_) Wipe(value);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // The body is wiped right after parsing so the password does not linger. It is wiped again in
  // the catch for refusals thrown earlier. The token is read after the form, so a bad form is
  // reported before a bad header. The answer is kept in answer_ so the destructor can wipe its
  // values.
  ServiceAnswer Run(std::string& body,
                    std::optional<std::string_view> authorization) {
    try {
      try {
        form_ = ParseFormBody(body);
      } catch (const std::runtime_error&) {
        throw Refusal{400, "bad_form"};
      }
      Wipe(body);
      if (authorization) token_ = BearerToken(*authorization);
      answer_ = Dispatch();
      return {200, FormText(answer_)};
    } catch (const Refusal& refusal) {
      Wipe(body);
      return {refusal.status, FormText({{"error", refusal.code}})};
    }
  }

 private:
  // Names are compared exactly; any other name ends in 404 "unknown_operation".
  Fields Dispatch() {
    const std::string_view operation = operation_;
    if (operation == "login") return Login();
    if (operation == "me") {
      const Account account = SignedIn();
      return {{"username", account.username}, {"club", account.club}};
    }
    if (operation == "logout") {
      if (token_.empty() || !store_.DeleteToken(Sha256Hex(token_))) {
        throw Refusal{401, "invalid_token"};
      }
      return {{"status", "signed_out"}};
    }
    if (operation == "public-register") return Route(true);
    if (operation == "public-heartbeat") return Route(false);
    if (operation == "public-resolve") {
      const std::string& id = Required(form_, "id");
      if (!IsDirectoryId(id, 'G')) throw Refusal{400, "bad_id"};
      // Only routes refreshed after now minus route_lifetime count; with a lifetime of 300 and now
      // = 1000, a route last seen at 700 or earlier is treated as offline.
      const auto relay =
          store_.RouteRelay(id, Now() - options_.route_lifetime.count());
      if (!relay) throw Refusal{404, "offline"};
      return {{"relay", *relay}};
    }
    if (operation == "device-request") return DeviceRequest();
    if (operation == "device-heartbeat") return DeviceHeartbeat();
    if (operation == "device-resolve") {
      const Account account = SignedIn();
      const std::string& id = Required(form_, "id");
      if (!IsDirectoryId(id, 'K')) throw Refusal{400, "bad_id"};
      const auto relay = store_.DeviceRelay(
          account.club, id, Now() - options_.device_lifetime.count());
      if (!relay) throw Refusal{404, "offline"};
      return {{"relay", *relay}};
    }
    if (operation == "device-list") return DeviceList(SignedIn());
    if (operation == "device-approve") {
      const Account account = SignedIn();
      const std::string& code = Required(form_, "code");
      const auto device =
          store_.ApproveDevice(account.club, code, NewPermanentId(), Now());
      if (!device) throw Refusal{404, "unknown_code"};
      return {{"id", device->permanent_id},
              {"name", DisplayName(device->name)}};
    }
    if (operation == "device-revoke") return DeviceRevoke(SignedIn());
    if (operation == "password-change") return PasswordChange(SignedIn());
    throw Refusal{404, "unknown_operation"};
  }

  // A present Authorization header must be "Bearer " + 64 lower-case hex.
  static std::string BearerToken(std::string_view header) {
    // The header must be exactly 7 + 64 = 71 characters, and the token part must be lower-case
    // hex.
    constexpr std::string_view kPrefix = "Bearer ";
    if (header.size() != kPrefix.size() + 64 ||
        header.substr(0, kPrefix.size()) != kPrefix ||
        !IsLowerHex(header.substr(kPrefix.size()), 64)) {
      throw Refusal{401, "invalid_token"};
    }
    return std::string(header.substr(kPrefix.size()));
  }

  Account SignedIn() {
    if (token_.empty()) throw Refusal{401, "invalid_token"};
    auto account = store_.AccountForToken(Sha256Hex(token_), Now());
    if (!account) throw Refusal{401, "invalid_token"};
    return *account;
  }

  Fields Login() {
    const std::string& username = Required(form_, "username", 150);
    const std::string& password = Required(form_, "password", 1024);
    // Counted before the check, so concurrent attempts cannot all pass.
    const auto reservation = service_.limiter_->Reserve(address_, username);
    if (!reservation) throw Refusal{429, "too_many_attempts"};
    const auto account = store_.CheckPassword(username, password);
    if (!account) throw Refusal{401, "invalid_credentials"};
    service_.limiter_->Succeeded(*reservation);
    std::string token = RandomToken();
    // The client gets the raw token once, and the store keeps only its hash with expiry now +
    // token_lifetime. The local copy is wiped, and the copy in the answer is wiped by the
    // destructor.
    store_.SaveToken(Sha256Hex(token), account->id,
                     Now() + options_.token_lifetime.count());
    Fields answer = {{"token", token},
                     {"username", account->username},
                     {"club", account->club}};
    Wipe(token);
    return answer;
  }

  // The current password again (limited like a sign-in), then a new one of
  // 8 to 1024 bytes; the account's other sign-ins end.
  Fields PasswordChange(const Account& account) {
    const std::string& password = Required(form_, "password", 1024);
    const std::string& fresh = Required(form_, "new_password", 1024);
    // The length is checked before Reserve, so a too-short new password does not use up a limiter
    // attempt.
    if (fresh.size() < 8) throw Refusal{400, "short_password"};
    const auto reservation =
        service_.limiter_->Reserve(address_, account.username);
    if (!reservation) throw Refusal{429, "too_many_attempts"};
    if (!store_.CheckPassword(account.username, password)) {
      throw Refusal{403, "invalid_credentials"};
    }
    service_.limiter_->Succeeded(*reservation);
    // The hash of the token making this request is passed as the one to keep, so this session
    // survives the change.
    store_.ChangePassword(account.id, fresh, Sha256Hex(token_));
    return {{"status", "changed"}};
  }

  Fields Route(bool create) {
    if (token_.empty()) throw Refusal{401, "invalid_token"};
    const std::string& name = Required(form_, "name");
    const std::string relay = RelayField(form_);
    // The route ID comes from the secret itself, so only a holder of the secret can register or
    // refresh that public ID. With create false, a route the store does not know is refused.
    const std::string id = PublicIdFromSecret(token_);
    if (!store_.SaveRoute(id, name, relay, Now(), create)) {
      throw Refusal{401, "unknown_route"};
    }
    return {{"id", id}};
  }

  // An unknown club gets a code like a known one; its device is filed under
  // no club, so nobody can approve it and the sweep removes it.
  Fields DeviceRequest() {
    const std::string& club_login = Required(form_, "club", 150);
    const std::string& name = Required(form_, "name");
    const std::string& mac = Required(form_, "mac", 17);
    const auto owner = store_.FindAccount(club_login);
    std::string token = RandomToken();
    const std::string code = NewCode();
    // An unknown club login becomes an empty club here, while the caller still gets a
    // normal-looking code.
    store_.AddDevice(Sha256Hex(token), owner ? owner->club : std::string(),
                     name, mac, code, Now() + options_.code_lifetime.count());
    Fields answer = {{"boot_token", token}, {"code", code}};
    Wipe(token);
    return answer;
  }

  Fields DeviceHeartbeat() {
    if (token_.empty()) throw Refusal{401, "invalid_token"};
    const auto device = store_.DeviceForToken(Sha256Hex(token_));
    if (!device) throw Refusal{401, "invalid_token"};
    // Checks run in this order: revoked devices are refused, then pending devices whose code has
    // expired are refused without recording a heartbeat.
    if (device->state == "revoked") throw Refusal{403, "revoked"};
    const std::string relay = RelayField(form_);
    const Seconds now = Now();
    if (device->state == "pending") {
      if (device->code_expires <= now) throw Refusal{401, "code_expired"};
      store_.DeviceSeen(device->id, relay, now);
      return {{"state", "pending"}};
    }
    store_.DeviceSeen(device->id, relay, now);
    return {{"state", "approved"},
            {"id", device->permanent_id},
            {"name", DisplayName(device->name)}};
  }

  Fields DeviceList(const Account& account) {
    const auto devices = store_.ClubDevices(account.club);
    const Seconds now = Now();
    Fields answer = {{"count", std::to_string(devices.size())}};
    for (size_t i = 0; i < devices.size(); ++i) {
      const Device& device = devices[i];
      const std::string n = std::to_string(i);
      answer.push_back({"state_" + n, device.state});
      answer.push_back({"name_" + n, DisplayName(device.name)});
      answer.push_back({"mac_" + n, DisplayName(device.mac)});
      answer.push_back(
          {"code_" + n, device.state == "pending" ? device.code : ""});
      answer.push_back({"id_" + n, device.permanent_id});
      // For the staff console: seconds since the last heartbeat (empty
      // before the first), whether it is recent enough to count as online,
      // and how long a pending code has waited.
      answer.push_back(
          {"seen_" + n, device.last_seen == 0
                            ? ""
                            : std::to_string(now - device.last_seen)});
      answer.push_back(
          {"online_" + n,
           device.last_seen != 0 &&
                   now - device.last_seen <= options_.device_lifetime.count()
               ? "1"
               : "0"});
      // code_expires minus code_lifetime is when the code was issued. With lifetime 600, expiry
      // 1600 and now 1300, the age is 300; the result is clamped at 0.
      answer.push_back(
          {"age_" + n, device.state == "pending"
                           ? std::to_string(std::max<Seconds>(
                                 0, now - (device.code_expires -
                                           options_.code_lifetime.count())))
                           : ""});
    }
    return answer;
  }

  // "id=" revokes an approved device; "code=" rejects a pending one.
  Fields DeviceRevoke(const Account& account) {
    // Rejection happens only when "code" is given without "id"; if both are present, the id is
    // revoked and the code ignored.
    if (form_.count("id") == 0 && form_.count("code") != 0) {
      if (!store_.RejectDevice(account.club, Required(form_, "code"))) {
        throw Refusal{404, "unknown_code"};
      }
      return {{"status", "rejected"}};
    }
    if (!store_.RevokeDevice(account.club, Required(form_, "id"))) {
      throw Refusal{404, "unknown_device"};
    }
    return {{"status", "revoked"}};
  }

  ServiceOperations& service_;
  const ServiceOptions& options_;
  ServiceStore& store_;
  const std::string operation_;
  const std::string& address_;
  FormFields form_;
  std::string token_;
  Fields answer_;
};

// One limiter is built per service from the options and shared by every Call through service_.
ServiceOperations::ServiceOperations(const ServiceOptions& options,
                                     ServiceStore& store)
    : options_(options),
      store_(store),
      limiter_(store.MakeSignInLimiter({options.max_failed_logins,
                                        options.max_failed_logins_per_account,
                                        options.failed_login_window})) {}

// True only for these four names; public-register still requires a token inside Route.
bool ServiceOperations::IsOpen(std::string_view operation) {
  return operation == "login" || operation == "public-register" ||
         operation == "public-resolve" || operation == "device-request";
}

ServiceAnswer ServiceOperations::Serve(
    std::string_view operation, std::string& body,
    std::optional<std::string_view> authorization, const std::string& address) {
  Call call(*this, operation, address);
  return call.Run(body, authorization);
}

std::optional<std::string> ServiceOperations::Sweep() {
  limiter_->Prune();
  const Seconds now = Now();
  // A pending device's code_expires is its issue time plus code_lifetime. Comparing it with now -
  // pending_device_lifetime + code_lifetime therefore selects devices issued more than
  // pending_device_lifetime ago. For example, with now 10000, pending lifetime 3600 and code
  // lifetime 600, the bound is 7000, and a device issued at 6000 (expiring at 6600) falls before
  // it.
  const ServiceStore::Swept swept =
      store_.Sweep(now, now - options_.silent_route_lifetime.count(),
                   now - options_.pending_device_lifetime.count() +
                       options_.code_lifetime.count());
  // Nothing removed gives no message; otherwise it reports the three counts.
  if (swept.routes + swept.devices + swept.tokens == 0) return std::nullopt;
  return "sweep removed " + std::to_string(swept.routes) + " routes, " +
         std::to_string(swept.devices) + " pending devices, " +
         std::to_string(swept.tokens) + " tokens";
}

}  // namespace solvanexus::service
