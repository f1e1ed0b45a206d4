#ifndef SOLVANEXUS_TESTS_UI_FAKE_SERVICE_H_
#define SOLVANEXUS_TESTS_UI_FAKE_SERVICE_H_

#include <QSignalSpy>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "service/service_worker.h"
#include "ui/window_notifier.h"

namespace solvanexus::testing {

// A club service stand-in for the window tests: records each call, answers
// with `answer`, and holds every call while closed, so a test sees the
// request in flight.
class FakeService {
 public:
  struct Call {
    std::string operation;
    std::string body;
    std::string token;
  };

  AccountApi Api() {
    return [this](std::string_view operation, std::string body,
                  std::string_view token) {
      std::unique_lock lock(mutex_);
      calls_.push_back({std::string(operation), body, std::string(token)});
      wake_.wait(lock, [this] { return open_; });
      return answer(operation);
    };
  }

  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Called on the worker; set before a request starts.
  std::function<AccountResponse(std::string_view operation)> answer;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = true;
  std::vector<Call> calls_;
};

// Waits (running the event loop) for the next notice of `notifier`.
inline bool NextNotice(WindowNotifier& notifier) {
  QSignalSpy spy(&notifier, &WindowNotifier::Notice);
  return spy.wait(10000);
}

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_UI_FAKE_SERVICE_H_
