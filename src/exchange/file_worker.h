#ifndef SOLVANEXUS_EXCHANGE_FILE_WORKER_H_
#define SOLVANEXUS_EXCHANGE_FILE_WORKER_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace solvanexus {

// The one thread of a session that does the exchange's file reads, writes
// and saves, in the order they were posted, so the network threads never
// wait for the disk. Its callers bound how much they post (a few chunks
// ahead). Post and WaitIdle from any thread but a job's; the destructor
// runs what is left, then joins.
class FileWorker {
 public:
  FileWorker();
  ~FileWorker();
  FileWorker(const FileWorker&) = delete;
  FileWorker& operator=(const FileWorker&) = delete;

  void Post(std::function<void()> job);
  // Returns once every job posted before has run.
  void WaitIdle();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool running_job_ = false;
  bool stopping_ = false;
  std::thread thread_;  // Last: starts once the rest is made.
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_EXCHANGE_FILE_WORKER_H_
