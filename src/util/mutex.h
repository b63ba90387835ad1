// A mutex the thread-safety analysis understands, its scoped lock, and a condition
// variable that waits on it. Thin wrappers over the standard types: same cost, same
// behaviour, but `Mutex mu; int n TV_GUARDED_BY(mu);` lets clang check every access.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/thread_annotations.h"

namespace tarnovid {

class TV_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() TV_ACQUIRE() { mu_.lock(); }
  void unlock() TV_RELEASE() { mu_.unlock(); }
  bool try_lock() TV_TRY_ACQUIRE(true) { return mu_.try_lock(); }
  // Tells the analysis that the caller holds this mutex where it cannot see it.
  void assertHeld() const TV_THREAD_ANNOTATION(assert_capability(this)) {}

 private:
  friend class CondVar;
  std::mutex mu_;
};

// Holds `mu` for the life of the object.
class TV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) TV_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() TV_RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

// A condition variable over Mutex. The caller holds the mutex around every wait, as with
// std::condition_variable; the wait releases and retakes it.
class CondVar {
 public:
  void wait(Mutex& mu) TV_REQUIRES(mu) {
    std::unique_lock<std::mutex> lk(mu.mu_, std::adopt_lock);
    cv_.wait(lk);
    lk.release();
  }
  // False when the time ran out.
  template <class Rep, class Period>
  bool waitFor(Mutex& mu, std::chrono::duration<Rep, Period> d) TV_REQUIRES(mu) {
    std::unique_lock<std::mutex> lk(mu.mu_, std::adopt_lock);
    bool woke = cv_.wait_for(lk, d) == std::cv_status::no_timeout;
    lk.release();
    return woke;
  }
  void notifyOne() { cv_.notify_one(); }
  void notifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace tarnovid
