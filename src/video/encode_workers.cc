/*
 * Runs one batch of indexed calls at a time on the worker threads and the caller. ForEach
 * publishes the task and count under the mutex, bumps the generation and wakes the workers. Every
 * thread then claims indices in Drain and releases the lock during each call. The caller waits on
 * done_ until no call is running and every index is claimed, then rethrows the first stored
 * exception.
 */
#include "video/encode_workers.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace solvanexus {

EncodeWorkers::EncodeWorkers(int threads) {
  // The loop starts at 1 because the caller is one of the threads: 4 threads give 3 workers.
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Run(); });
}

EncodeWorkers::~EncodeWorkers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void EncodeWorkers::Drain(std::unique_lock<std::mutex>& lock) {
  while (task_ && next_ < count_) {
    const size_t index = next_++;
    const std::function<void(size_t)>& task = *task_;
    ++running_;
    lock.unlock();
    std::exception_ptr error;
    try {
      task(index);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) {
      if (!error_) error_ = error;
      next_ = count_;  // The update fails anyway: start no more calls.
    }
    if (--running_ == 0 && next_ == count_) done_.notify_all();
  }
}

void EncodeWorkers::Run() {
  std::unique_lock lock(mutex_);
  unsigned seen = generation_;
  while (true) {
    // Waiting for a changed generation makes each worker join a batch once and ignore spurious
    // wakeups.
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    Drain(lock);
  }
}

void EncodeWorkers::ForEach(size_t count,
                            const std::function<void(size_t)>& task) {
  if (workers_.empty() || count < 2) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::unique_lock lock(mutex_);
  task_ = &task;
  count_ = count;
  next_ = 0;
  error_ = nullptr;
  ++generation_;
  wake_.notify_all();
  Drain(lock);
  done_.wait(lock, [&] { return running_ == 0 && next_ == count_; });
  task_ = nullptr;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

int DefaultEncodeThreads() {
  if (const char* text = std::getenv("SOLVANEXUS_ENCODE_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value >= 1 && value <= 16) {
      return int(value);
    }
  }
  const int cores = int(std::thread::hardware_concurrency());
  // Eight cores give 3 threads and two cores give 1; a reported 0 is clamped to 1.
  return std::clamp(cores - 1, 1, 3);
}

}  // namespace solvanexus
