#ifndef SOLVANEXUS_SERVICE_SERVICE_WORKER_H_
#define SOLVANEXUS_SERVICE_SERVICE_WORKER_H_

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "service/account_api.h"

namespace solvanexus {

// How the service logic reaches the service: CallAccountApi on the
// configured endpoint, or a test's stand-in.
using AccountApi = std::function<AccountResponse(
    std::string_view operation, std::string body, std::string_view token)>;

// The configured service (`CallAccountApi` without an endpoint).
AccountApi DefaultAccountApi();

// Calls `api` with `token` (a worker's own copy), wiping the copy whatever
// happens.
AccountResponse CallAndWipe(const AccountApi& api, std::string_view operation,
                            std::string body, std::string& token);

// One service request at a time on a worker thread of its own. The worker
// runs the request, writes the answer into the slot (status 0 and no fields
// when the request threw), then calls `notify`; the window thread joins the
// worker and takes the answer.
class ServiceWorker {
 public:
  explicit ServiceWorker(std::function<void()> notify);
  ~ServiceWorker();  // Joins.
  ServiceWorker(const ServiceWorker&) = delete;
  ServiceWorker& operator=(const ServiceWorker&) = delete;

  // Window thread: joins the previous worker, then runs `request` on a new
  // one.
  void Start(std::function<AccountResponse()> request);
  // Window thread, after the notice: joins the worker and moves the answer
  // out of the slot.
  AccountResponse Finish();
  void Join();

 private:
  std::function<void()> notify_;
  std::thread thread_;
  AccountResponse answer_;  // Written by the worker before notify_.
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_SERVICE_WORKER_H_
