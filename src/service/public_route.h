#ifndef SOLVANEXUS_SERVICE_PUBLIC_ROUTE_H_
#define SOLVANEXUS_SERVICE_PUBLIC_ROUTE_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/session_notifier.h"
#include "service/service_worker.h"

namespace solvanexus {

struct PublicRouteOptions {
  // How long an update waits for another process's update to finish.
  std::chrono::milliseconds lock_wait{15000};
};

// Publishes this installation in the service's directory: every update
// tells the service under which relay ID the Host waits (or none), with
// "public-register" until an answer confirms the public ID, then
// "public-heartbeat". Window thread except where noted; one update at a
// time on its worker, announced by `SessionNotifier::RouteAnswer`. Updates
// of all processes of the user are serialised by `lock_file`; one that
// cannot get it within `lock_wait` is skipped (status 0). Network failures
// are silent: the next timer tick tries again.
class PublicRoute {
 public:
  // `secret` loads the installation secret (called on the worker);
  // `computer_name` gives the name sent with each update.
  PublicRoute(SessionNotifier& notifier, AccountApi api, std::string public_id,
              std::function<std::string()> secret,
              std::function<std::string()> computer_name,
              std::filesystem::path lock_file, PublicRouteOptions options = {});
  ~PublicRoute();  // Joins the worker.

  // Timer tick (every 10 s) and start-up: one update unless one is in
  // flight or the public ID is empty. `relay` is the relay ID the Host
  // session waits on, or empty.
  void SendRouteUpdate(const std::string& relay);
  // Status-change hook: an update at once when the relay value moved.
  void OnStatusChanged(const std::string& relay);
  // On the route notice: 200 confirms exactly when "id" equals the public
  // ID; 401 unconfirms; anything else keeps the state.
  void OnRouteAnswer();

  const std::string& public_id() const { return public_id_; }
  bool route_confirmed() const { return route_confirmed_; }
  bool in_flight() const { return in_flight_; }
  // The HTTP status of the last answer; 0 before the first one and when the
  // service could not be reached (or the update was skipped).
  int last_status() const { return last_status_; }

 private:
  AccountApi api_;
  std::string public_id_;
  std::function<std::string()> secret_;
  std::function<std::string()> computer_name_;
  std::filesystem::path lock_file_;
  PublicRouteOptions options_;
  ServiceWorker worker_;
  bool route_confirmed_ = false;
  bool in_flight_ = false;
  int last_status_ = 0;
  std::string last_relay_;
};

// The lock file that serialises route updates: "Solvanexus.PublicRoute.
// Update.lock" in the data folder; nullopt when there is none.
std::optional<std::filesystem::path> DefaultRouteLockFile();

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_PUBLIC_ROUTE_H_
