#include "service/service_server.h"

#include <httplib.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/hex.h"
#include "base/random.h"
#include "service/form_encoding.h"
#include "service/installation_identity.h"

namespace solvanexus::service {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Thrown by a handler to answer with `status` and "error=<code>".
struct Refusal {
  int status;
  std::string code;
};

Seconds Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Sha256Hex(std::string_view bytes) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  return ToLowerHex(digest);
}

std::string RandomToken() {
  uint8_t bytes[32];
  FillRandom(bytes);
  std::string token = ToLowerHex(bytes);
  Wipe(bytes);
  return token;
}

bool IsUpperHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// "G" (public) or "K" (club device) followed by 11 upper-case hex digits.
bool IsDirectoryId(std::string_view id, char kind) {
  return id.size() == 12 && id[0] == kind && IsUpperHex(id.substr(1));
}

// A relay ID (12 upper-case hex digits), or empty while no Host waits.
bool IsRelayValue(std::string_view relay) {
  return relay.empty() || (relay.size() == 12 && IsUpperHex(relay));
}

std::string FormText(const Fields& fields) {
  std::string body;
  for (const auto& [key, value] : fields) {
    if (!body.empty()) body += '&';
    body += key + "=" + FormEncode(value);
  }
  return body;
}

void Answer(httplib::Response& response, int status, const Fields& fields) {
  response.status = status;
  response.set_content(FormText(fields), "application/x-www-form-urlencoded");
}

}  // namespace

// The operations; one object shared by the server's threads.
class ServiceServer::Handler {
 public:
  Handler(const ServiceOptions& options, ServiceStore& store)
      : options_(options), store_(store) {}

  void Serve(const httplib::Request& request, httplib::Response& response) {
    const std::string operation = request.matches[1];
    try {
      FormFields form;
      try {
        form = ParseFormBody(request.body);
      } catch (const std::runtime_error&) {
        throw Refusal{400, "bad_form"};
      }
      const std::string token = BearerToken(request);
      Fields answer = Dispatch(operation, form, token, request.remote_addr);
      WipeFields(form);
      Answer(response, 200, answer);
      for (auto& [key, value] : answer) Wipe(value);
    } catch (const Refusal& refusal) {
      Answer(response, refusal.status, {{"error", refusal.code}});
    }
  }

 private:
  Fields Dispatch(const std::string& operation, const FormFields& form,
                  const std::string& token, const std::string& address) {
    if (operation == "login") return Login(form, address);
    if (operation == "me") {
      const Account account = SignedIn(token);
      return {{"username", account.username}, {"club", account.club}};
    }
    if (operation == "logout") {
      if (token.empty() || !store_.DeleteToken(Sha256Hex(token))) {
        throw Refusal{401, "invalid_token"};
      }
      return {{"status", "signed_out"}};
    }
    if (operation == "public-register") return Route(form, token, true);
    if (operation == "public-heartbeat") return Route(form, token, false);
    if (operation == "public-resolve") {
      const std::string& id = Required(form, "id");
      if (!IsDirectoryId(id, 'G')) throw Refusal{400, "bad_id"};
      const auto relay =
          store_.RouteRelay(id, Now() - options_.route_lifetime.count());
      if (!relay) throw Refusal{404, "offline"};
      return {{"relay", *relay}};
    }
    if (operation == "device-request") return DeviceRequest(form);
    if (operation == "device-heartbeat") return DeviceHeartbeat(form, token);
    if (operation == "device-resolve") {
      const Account account = SignedIn(token);
      const std::string& id = Required(form, "id");
      if (!IsDirectoryId(id, 'K')) throw Refusal{400, "bad_id"};
      const auto relay = store_.DeviceRelay(
          account.club, id, Now() - options_.device_lifetime.count());
      if (!relay) throw Refusal{404, "offline"};
      return {{"relay", *relay}};
    }
    if (operation == "device-list") return DeviceList(SignedIn(token));
    if (operation == "device-approve") {
      const Account account = SignedIn(token);
      const std::string& code = Required(form, "code");
      const auto device =
          store_.ApproveDevice(account.club, code, NewPermanentId(), Now());
      if (!device) throw Refusal{404, "unknown_code"};
      return {{"id", device->permanent_id}, {"name", device->name}};
    }
    if (operation == "device-revoke") {
      const Account account = SignedIn(token);
      if (!store_.RevokeDevice(account.club, Required(form, "id"))) {
        throw Refusal{404, "unknown_device"};
      }
      return {{"status", "revoked"}};
    }
    throw Refusal{404, "unknown_operation"};
  }

  // A present Authorization header must be "Bearer " + 64 lower-case hex.
  static std::string BearerToken(const httplib::Request& request) {
    if (!request.has_header("Authorization")) return "";
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view kPrefix = "Bearer ";
    if (header.size() != kPrefix.size() + 64 ||
        header.compare(0, kPrefix.size(), kPrefix) != 0 ||
        !IsLowerHex(std::string_view(header).substr(kPrefix.size()), 64)) {
      throw Refusal{401, "invalid_token"};
    }
    return header.substr(kPrefix.size());
  }

  static const std::string& Required(const FormFields& form,
                                     const std::string& key,
                                     size_t max_size = 256) {
    const auto found = form.find(key);
    if (found == form.end()) throw Refusal{400, "missing_" + key};
    if (found->second.size() > max_size) throw Refusal{400, "long_" + key};
    return found->second;
  }

  Account SignedIn(const std::string& token) {
    if (token.empty()) throw Refusal{401, "invalid_token"};
    auto account = store_.AccountForToken(Sha256Hex(token), Now());
    if (!account) throw Refusal{401, "invalid_token"};
    return *account;
  }

  Fields Login(const FormFields& form, const std::string& address) {
    const std::string& username = Required(form, "username", 150);
    const std::string& password = Required(form, "password", 1024);
    if (RecentFailures(address) >= options_.max_failed_logins) {
      throw Refusal{429, "too_many_attempts"};
    }
    const auto account = store_.CheckPassword(username, password);
    if (!account) {
      RecordFailure(address);
      throw Refusal{401, "invalid_credentials"};
    }
    std::string token = RandomToken();
    store_.SaveToken(Sha256Hex(token), account->id,
                     Now() + options_.token_lifetime.count());
    Fields answer = {{"token", token},
                     {"username", account->username},
                     {"club", account->club}};
    Wipe(token);
    return answer;
  }

  Fields Route(const FormFields& form, const std::string& secret, bool create) {
    if (secret.empty()) throw Refusal{401, "invalid_token"};
    const std::string& name = Required(form, "name");
    const auto relay = form.find("relay");
    const std::string relay_value =
        relay == form.end() ? std::string() : relay->second;
    if (!IsRelayValue(relay_value)) throw Refusal{400, "bad_relay"};
    const std::string id = PublicIdFromSecret(secret);
    if (!store_.SaveRoute(id, name, relay_value, Now(), create)) {
      throw Refusal{401, "unknown_route"};
    }
    return {{"id", id}};
  }

  Fields DeviceRequest(const FormFields& form) {
    const std::string& club_login = Required(form, "club", 150);
    const std::string& name = Required(form, "name");
    const std::string& mac = Required(form, "mac", 17);
    const auto owner = store_.FindAccount(club_login);
    if (!owner) throw Refusal{404, "unknown_club"};
    std::string token = RandomToken();
    const std::string code = NewCode();
    store_.AddDevice(Sha256Hex(token), owner->club, name, mac, code,
                     Now() + options_.code_lifetime.count());
    Fields answer = {{"boot_token", token}, {"code", code}};
    Wipe(token);
    return answer;
  }

  Fields DeviceHeartbeat(const FormFields& form, const std::string& token) {
    if (token.empty()) throw Refusal{401, "invalid_token"};
    const auto device = store_.DeviceForToken(Sha256Hex(token));
    if (!device) throw Refusal{401, "invalid_token"};
    if (device->state == "revoked") throw Refusal{403, "revoked"};
    const auto relay = form.find("relay");
    const std::string relay_value =
        relay == form.end() ? std::string() : relay->second;
    if (!IsRelayValue(relay_value)) throw Refusal{400, "bad_relay"};
    const Seconds now = Now();
    if (device->state == "pending") {
      if (device->code_expires <= now) throw Refusal{401, "code_expired"};
      store_.DeviceSeen(device->id, relay_value, now);
      return {{"state", "pending"}};
    }
    store_.DeviceSeen(device->id, relay_value, now);
    return {{"state", "approved"},
            {"id", device->permanent_id},
            {"name", device->name}};
  }

  Fields DeviceList(const Account& account) {
    const auto devices = store_.ClubDevices(account.club);
    Fields answer = {{"count", std::to_string(devices.size())}};
    for (size_t i = 0; i < devices.size(); ++i) {
      const Device& device = devices[i];
      const std::string n = std::to_string(i);
      answer.push_back({"state_" + n, device.state});
      answer.push_back({"name_" + n, device.name});
      answer.push_back({"mac_" + n, device.mac});
      answer.push_back(
          {"code_" + n, device.state == "pending" ? device.code : ""});
      answer.push_back({"id_" + n, device.permanent_id});
    }
    return answer;
  }

  // Eight characters of the access-code alphabet (32 characters, so one
  // random byte modulo 32 is uniform).
  static std::string NewCode() {
    static constexpr std::string_view kAlphabet =
        "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    uint8_t bytes[8];
    FillRandom(bytes);
    std::string code;
    for (const uint8_t byte : bytes) code.push_back(kAlphabet[byte % 32]);
    return code;
  }

  static std::string NewPermanentId() {
    uint8_t bytes[6];
    FillRandom(bytes);
    std::string id(1, 'K');
    id += ToLowerHex(bytes).substr(0, 11);
    for (char& c : id) c = static_cast<char>(std::toupper(c));
    return id;
  }

  int RecentFailures(const std::string& address) {
    std::lock_guard lock(failures_mutex_);
    auto& times = failures_[address];
    const auto oldest =
        std::chrono::steady_clock::now() - options_.failed_login_window;
    while (!times.empty() && times.front() < oldest) times.pop_front();
    const int count = static_cast<int>(times.size());
    if (count == 0) failures_.erase(address);
    return count;
  }

  void RecordFailure(const std::string& address) {
    std::lock_guard lock(failures_mutex_);
    failures_[address].push_back(std::chrono::steady_clock::now());
  }

  const ServiceOptions& options_;
  ServiceStore& store_;
  std::mutex failures_mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>>
      failures_;
};

ServiceServer::ServiceServer(ServiceOptions options)
    : options_(std::move(options)),
      store_(options_.database),
      handler_(std::make_unique<Handler>(options_, store_)) {
  if (!options_.log) {
    options_.log = [](std::string_view line) {
      const std::time_t now = std::time(nullptr);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S",
                    std::localtime(&now));
      std::cerr << stamp << ' ' << line << '\n';
    };
  }
  const std::string certificate = options_.certificate.string();
  const std::string key = options_.key.string();
  http_ = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
    return SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION) == 1 &&
           SSL_CTX_use_certificate_chain_file(&context, certificate.c_str()) ==
               1 &&
           SSL_CTX_use_PrivateKey_file(&context, key.c_str(),
                                       SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(&context) == 1;
  });
  if (!http_->is_valid()) {
    throw std::runtime_error("Cannot load certificate or key");
  }
  const size_t threads = options_.threads;
  http_->new_task_queue = [threads] {
    return new httplib::ThreadPool(threads);
  };
  http_->set_payload_max_length(kMaxFormBody);
  // Headers and body leave in separate writes; without this the body waits
  // for the client's delayed acknowledgement.
  http_->set_tcp_nodelay(true);
  // Agents and busy clients may keep their connection for many requests.
  http_->set_keep_alive_max_count(100);
  http_->Post(
      R"(/accounts/client/([a-z-]+)/)",
      [this](const httplib::Request& request, httplib::Response& response) {
        handler_->Serve(request, response);
      });
  // Every refusal httplib makes itself (unknown path, body too large,
  // unreadable request) still gets a form body; too large counts as a bad
  // request.
  http_->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
        if (response.status == 413) {
          Answer(response, 400, {{"error", "body_too_large"}});
        } else if (response.body.empty()) {
          Answer(response, response.status,
                 {{"error",
                   response.status == 404 ? "not_found" : "bad_request"}});
        }
        return httplib::Server::HandlerResponse::Handled;
      }));
  http_->set_exception_handler([this](const httplib::Request& request,
                                      httplib::Response& response,
                                      std::exception_ptr error) {
    std::string what = "unknown";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    options_.log("error " + request.path + ": " + what);
    Answer(response, 500, {{"error", "server_error"}});
  });
  http_->set_logger([this](const httplib::Request& request,
                           const httplib::Response& response) {
    options_.log(request.remote_addr + " " + request.method + " " +
                 request.path + " " + std::to_string(response.status) + " " +
                 std::to_string(request.body.size()) + "B");
  });
}

ServiceServer::~ServiceServer() { Stop(); }

void ServiceServer::Bind() {
  const int port = options_.port == 0
                       ? http_->bind_to_any_port(options_.address)
                       : (http_->bind_to_port(options_.address, options_.port)
                              ? options_.port
                              : -1);
  if (port <= 0) {
    throw std::runtime_error("Cannot listen on " + options_.address + ":" +
                             std::to_string(options_.port));
  }
  port_ = static_cast<std::uint16_t>(port);
  options_.log("listening on " + options_.address + ":" +
               std::to_string(port_));
}

void ServiceServer::Start() {
  Bind();
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // A stop before the loop runs would be lost.
  while (!http_->is_running()) std::this_thread::yield();
}

void ServiceServer::Stop() {
  http_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace solvanexus::service
