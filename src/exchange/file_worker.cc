#include "exchange/file_worker.h"

#include <utility>

namespace solvanexus {

FileWorker::FileWorker() : thread_([this] { Run(); }) {}

FileWorker::~FileWorker() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void FileWorker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(lock_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void FileWorker::WaitIdle() {
  std::unique_lock lock(lock_);
  wake_.wait(lock, [this] { return jobs_.empty() && !running_job_; });
}

void FileWorker::Run() {
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // Stopping, and everything ran.
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    running_job_ = true;
    lock.unlock();
    job();
    job = nullptr;  // What it held goes before the worker counts as idle.
    lock.lock();
    running_job_ = false;
    wake_.notify_all();
  }
}

}  // namespace solvanexus
