#ifndef SOLVANEXUS_VIDEO_ENCODE_WORKERS_H_
#define SOLVANEXUS_VIDEO_ENCODE_WORKERS_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace solvanexus {

// Threads that code the regions of one update together with the calling
// thread. Each worker keeps its own codec state (thread-local, as every codec
// does), so any region may go to any thread; results are written in plan
// order by the caller, so the bytes do not depend on the thread count.
//
// Owned and driven by one thread (the streaming thread); ForEach is not
// reentrant. The workers sleep between updates and end with the object.
class EncodeWorkers {
 public:
  // `threads` counts the calling thread: 1 (or less) starts no worker.
  explicit EncodeWorkers(int threads);
  ~EncodeWorkers();
  EncodeWorkers(const EncodeWorkers&) = delete;
  EncodeWorkers& operator=(const EncodeWorkers&) = delete;

  int threads() const { return int(workers_.size()) + 1; }

  // Calls task(i) once for every i in [0, count), spread over the workers
  // and the calling thread, and returns when all calls have returned. When
  // a call throws, no further call starts and the first exception is
  // rethrown once the calls in progress have returned.
  void ForEach(size_t count, const std::function<void(size_t)>& task);

 private:
  void Run();
  // Takes indices until none is left; returns with the lock held.
  void Drain(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  size_t next_ = 0;
  size_t running_ = 0;  // Calls in progress.
  unsigned generation_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> workers_;
};

// The thread count for region coding: $SOLVANEXUS_ENCODE_THREADS when it is
// a number from 1 to 16, otherwise one less than the cores, at least 1 and
// at most 3.
int DefaultEncodeThreads();

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_ENCODE_WORKERS_H_
