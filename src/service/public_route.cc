/*
 * Runs PublicRoute's directory updates. SendRouteUpdate builds the form body on the window thread
 * and starts a worker task, which takes the cross-process lock, loads the secret and calls the
 * service. OnRouteAnswer takes the answer and sets the confirmation flag and status that the next
 * update reads. last_relay_ lets OnStatusChanged send an update only when the relay value changes.
 */
#include "service/public_route.h"

#include <cstdlib>

#include "platform/app_folders.h"
#include "platform/process_lock.h"
#include "service/form_encoding.h"

namespace solvanexus {

PublicRoute::PublicRoute(SessionNotifier& notifier, AccountApi api,
                         std::string public_id,
                         std::function<std::string()> secret,
                         std::function<std::string()> computer_name,
                         std::filesystem::path lock_file,
                         PublicRouteOptions options)
    : api_(std::move(api)),
      public_id_(std::move(public_id)),
      secret_(std::move(secret)),
      computer_name_(std::move(computer_name)),
      lock_file_(std::move(lock_file)),
      options_(options),
      worker_([&notifier] { notifier.RouteAnswer(); }) {}

PublicRoute::~PublicRoute() { worker_.Join(); }

void PublicRoute::SendRouteUpdate(const std::string& relay) {
  if (in_flight_ || public_id_.empty()) return;
  worker_.Join();
  in_flight_ = true;
  // This is recorded when the update is sent, before any answer, so OnStatusChanged compares
  // against the last value sent even if that update failed.
  last_relay_ = relay;
  // The relay value is upper-case hex or nothing: sent as it is.
  std::string body = "name=" + FormEncode(computer_name_()) + "&relay=" + relay;
  // The operation is fixed when the update starts, so a confirming answer switches only the next
  // update to heartbeat.
  const char* operation =
      route_confirmed_ ? "public-heartbeat" : "public-register";
  worker_.Start([this, operation, body = std::move(body)]() mutable {
    std::error_code error;
    std::filesystem::create_directories(lock_file_.parent_path(), error);
    auto lock = ProcessLock::Acquire(lock_file_, options_.lock_wait);
    // Without the lock inside lock_wait, no request is sent, and the empty answer is recorded as
    // status 0.
    if (!lock) return AccountResponse{};
    // The secret is loaded on the worker only while the lock is held, and CallAndWipe zeroes this
    // copy afterwards.
    std::string secret = secret_();
    return CallAndWipe(api_, operation, std::move(body), secret);
  });
}

void PublicRoute::OnStatusChanged(const std::string& relay) {
  if (relay != last_relay_) SendRouteUpdate(relay);
}

void PublicRoute::OnRouteAnswer() {
  AccountResponse answer = worker_.Finish();
  in_flight_ = false;
  last_status_ = answer.status;
  if (answer.status == 200) {
    const auto id = answer.fields.find("id");
    // A 200 answer whose "id" is missing or different unconfirms the route, so the next update
    // registers again.
    route_confirmed_ = id != answer.fields.end() && id->second == public_id_;
  } else if (answer.status == 401) {
    route_confirmed_ = false;
  }
}

std::optional<std::filesystem::path> DefaultRouteLockFile() {
  const auto folder = AppDataFolder(
      [](const char* name) -> const char* { return std::getenv(name); });
  if (!folder) return std::nullopt;
  return *folder / "Solvanexus.PublicRoute.Update.lock";
}

}  // namespace solvanexus
