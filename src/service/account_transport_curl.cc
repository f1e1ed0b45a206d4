// The account requests over libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include "base/fail.h"
#include "base/random.h"
#include "service/account_request_error.h"
#include "service/account_transport.h"

namespace solvanexus {
namespace {

void InitCurlOnce() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) Fail(kAccountRequestFailed);
}

// What the calls of this process share, whichever worker thread makes them:
// open connections (kept alive between calls, so a heartbeat does not cost
// a TLS handshake), TLS sessions (a new connection resumes one) and name
// lookups. curl reuses a connection only for the same host, port and TLS
// settings (trusted roots and verification included).
class SharedConnections {
 public:
  SharedConnections() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    for (const curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION,
          CURL_LOCK_DATA_DNS}) {
      curl_share_setopt(share_, CURLSHOPT_SHARE, data);
    }
  }
  ~SharedConnections() { curl_share_cleanup(share_); }
  SharedConnections(const SharedConnections&) = delete;
  SharedConnections& operator=(const SharedConnections&) = delete;

  CURLSH* share() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SharedConnections*>(user)->Mutex(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<SharedConnections*>(user)->Mutex(data).unlock();
  }
  std::mutex& Mutex(curl_lock_data data) {
    return mutexes_[static_cast<size_t>(data) % mutexes_.size()];
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

CURLSH* Shared() {
  static SharedConnections shared;
  if (shared.share() == nullptr) Fail(kAccountRequestFailed);
  return shared.share();
}

// Collects the answer into the caller's buffer (reserved up front, so no
// reallocation leaves unwiped copies) and stops the transfer past the cap.
size_t WriteAnswer(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  if (bytes > kMaxFormBody - answer->size()) return 0;  // Aborts.
  answer->append(data, bytes);
  return bytes;
}

// Owns the request's handles and wipes every secret they carry.
class Request {
 public:
  Request() : curl_(curl_easy_init()) {
    if (curl_ == nullptr) Fail(kAccountRequestFailed);
  }
  ~Request() {
    for (curl_slist* item = headers_; item != nullptr; item = item->next) {
      std::string_view text(item->data);
      std::fill_n(item->data, text.size(), '\0');
    }
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  CURL* curl() { return curl_; }

  void AddHeader(const std::string& line) {
    curl_slist* grown = curl_slist_append(headers_, line.c_str());
    if (grown == nullptr) Fail(kAccountRequestFailed);
    headers_ = grown;
  }
  curl_slist* headers() { return headers_; }

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
};

template <typename Value>
void Set(CURL* curl, CURLoption option, Value value) {
  if (curl_easy_setopt(curl, option, value) != CURLE_OK)
    Fail(kAccountRequestFailed);
}

long Millis(std::chrono::milliseconds limit) {
  return static_cast<long>(
      std::max<std::chrono::milliseconds::rep>(limit.count(), 1));
}

}  // namespace

AccountResponse PerformAccountRequest(const ServiceEndpoint& service,
                                      std::string_view operation,
                                      const std::string& body,
                                      std::string_view bearer_token,
                                      const AccountApiLimits& limits,
                                      std::string& answer) {
  InitCurlOnce();
  Request request;
  CURL* curl = request.curl();
  Set(curl, CURLOPT_SHARE, Shared());
  const bool ipv6 = service.host.find(':') != std::string::npos;
  const std::string url = "https://" +
                          (ipv6 ? "[" + service.host + "]" : service.host) +
                          ":" + std::to_string(service.port) +
                          "/accounts/client/" + std::string(operation) + "/";
  Set(curl, CURLOPT_URL, url.c_str());
  Set(curl, CURLOPT_PROTOCOLS_STR, "https");
  Set(curl, CURLOPT_NOSIGNAL, 1L);
  Set(curl, CURLOPT_USERAGENT, "Solvanexus/0.6.0");
  // Time limits: curl has one limit for resolving and connecting, and a
  // stall limit (in whole seconds) for the transfer.
  Set(curl, CURLOPT_CONNECTTIMEOUT_MS, Millis(limits.resolve + limits.connect));
  Set(curl, CURLOPT_TIMEOUT_MS,
      Millis(limits.resolve + limits.connect + limits.send + limits.receive));
  const auto stall = std::max(limits.send, limits.receive);
  Set(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Set(curl, CURLOPT_LOW_SPEED_TIME,
      std::max<long>(1, static_cast<long>((stall.count() + 999) / 1000)));
  // TLS 1.2 only; certificate chain and host name always verified.
  Set(curl, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
          static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  Set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!service.ca_file.empty()) {
    Set(curl, CURLOPT_CAINFO, service.ca_file.c_str());
    Set(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
#if SX_SERVICE_OCSP
  Set(curl, CURLOPT_SSL_VERIFYSTATUS, 1L);
#endif
  // No redirects, cookies or stored credentials.
  Set(curl, CURLOPT_FOLLOWLOCATION, 0L);
  Set(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  Set(curl, CURLOPT_POST, 1L);
  Set(curl, CURLOPT_POSTFIELDS, body.data());
  Set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));

  request.AddHeader("Content-Type: application/x-www-form-urlencoded");
  request.AddHeader("Expect:");
  if (!bearer_token.empty()) {
    std::string line = "Authorization: Bearer " + std::string(bearer_token);
    try {
      request.AddHeader(line);
    } catch (...) {
      Wipe(line);
      throw;
    }
    Wipe(line);
  }
  Set(curl, CURLOPT_HTTPHEADER, request.headers());
  Set(curl, CURLOPT_WRITEFUNCTION, &WriteAnswer);
  Set(curl, CURLOPT_WRITEDATA, &answer);

  if (curl_easy_perform(curl) != CURLE_OK) Fail(kAccountRequestFailed);
  long status = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      status < 100 || status > 999) {
    Fail(kAccountRequestFailed);
  }
  AccountResponse response;
  response.status = static_cast<std::int32_t>(status);
  if (status == 200 || status == 400 || status == 401 || status == 403) {
    response.fields = ParseFormBody(answer);
  }
  return response;
}

}  // namespace solvanexus
