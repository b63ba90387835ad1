// WorkPool: a fixed number of threads that run the job's FFmpeg work (conversions, cuts
// and joins) while the transfers go on, so that no more FFmpeg processes run at once than
// the pool has threads.
//
// Thread-safety: submit may be called from any thread, also from a task; finish from the
// owner's thread only. When the system gives no thread at all, submit runs the task on
// the calling thread, so the work is still done (one piece after another).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "util/mutex.h"

namespace tarnovid {

class WorkPool {
 public:
  // Starts up to `threads` threads (at least one is tried).
  explicit WorkPool(std::size_t threads);
  ~WorkPool();  // finish()
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void submit(std::function<void()> task) TV_EXCLUDES(mu_);
  // Runs every task submitted so far (and those they submit), then ends the threads.
  void finish() TV_EXCLUDES(mu_);

  std::size_t threads() const { return threads_.size(); }

 private:
  void loop() TV_EXCLUDES(mu_);

  Mutex mu_;
  CondVar wake_;
  std::deque<std::function<void()>> tasks_ TV_GUARDED_BY(mu_);
  bool closing_ TV_GUARDED_BY(mu_) = false;
  // Set in the constructor and joined in finish, both on the owner's thread.
  std::vector<std::thread> threads_;
};

// The number of FFmpeg processes a job may run at once: one per core, at least one.
std::size_t ffmpegSlots();

}  // namespace tarnovid
