/*
 * Supplies the default service call and the one-request-at-a-time worker. The worker thread runs
 * the request, stores the answer in the slot and calls notify. The window thread's Finish joins
 * the thread and moves the answer out, so the slot passes between the two threads only across a
 * join.
 */
#include "service/service_worker.h"

#include <stdexcept>
#include <utility>

#include "base/random.h"

namespace solvanexus {

AccountApi DefaultAccountApi() {
  return
      [](std::string_view operation, std::string body, std::string_view token) {
        return CallAccountApi(operation, std::move(body), token);
      };
}

AccountResponse CallAndWipe(const AccountApi& api, std::string_view operation,
                            std::string body, std::string& token) {
  try {
    AccountResponse answer = api(operation, std::move(body), token);
    // The token is wiped on both the return path and the exception path, so the worker's copy does
    // not outlive the call.
    Wipe(token);
    return answer;
  } catch (...) {
    Wipe(token);
    throw;
  }
}

ServiceWorker::ServiceWorker(std::function<void()> notify)
    : notify_(std::move(notify)) {}

ServiceWorker::~ServiceWorker() { Join(); }

void ServiceWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

void ServiceWorker::Start(std::function<AccountResponse()> request) {
  Join();
  thread_ = std::thread([this, request = std::move(request)] {
    AccountResponse answer;
    try {
      answer = request();
    } catch (const std::exception&) {
      // Only std::exception types are caught; the window thread then sees status 0 and no fields.
      answer = AccountResponse{};  // Unreachable service.
    }
    answer_ = std::move(answer);
    notify_();
  });
}

AccountResponse ServiceWorker::Finish() {
  Join();
  AccountResponse answer = std::move(answer_);
  // The slot is reset, so a second Finish without a new request gets an empty answer.
  answer_ = AccountResponse{};
  return answer;
}

}  // namespace solvanexus
