#ifndef SOLVANEXUS_BASE_OBJECT_POOL_H_
#define SOLVANEXUS_BASE_OBJECT_POOL_H_

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace solvanexus {

// Objects worth keeping between calls (codec handles, scratch buffers that
// would otherwise be allocated and faulted in again), lent to one caller at a
// time and taken back when the lease ends. The pool grows to the number of
// callers that held a lease at once, like per-thread copies would.
//
// This replaces thread_local objects with destructors: those run when a
// thread exits, and on Windows that happens inside the loader's thread-detach
// callback, where libjpeg's setjmp faulted. Pooled objects are destroyed
// only with the pool, which callers keep for the whole process (see Shared).
// Thread-safe.
template <typename T>
class ObjectPool {
 public:
  class Lease {
   public:
    Lease(ObjectPool& pool, std::unique_ptr<T> object)
        : pool_(&pool), object_(std::move(object)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (object_) pool_->Return(std::move(object_));
    }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_.get(); }

   private:
    ObjectPool* pool_;
    std::unique_ptr<T> object_;
  };

  // A pool that lives until the process ends and is never destroyed, so a
  // thread still running at exit keeps a valid pool.
  static ObjectPool& Shared() {
    static ObjectPool* const pool = new ObjectPool;
    return *pool;
  }

  // A free object, or a new value-initialised one when none is free.
  Lease Take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<T> object = std::move(free_.back());
        free_.pop_back();
        return Lease(*this, std::move(object));
      }
    }
    return Lease(*this, std::make_unique<T>());
  }

 private:
  void Return(std::unique_ptr<T> object) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(object));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> free_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_OBJECT_POOL_H_
