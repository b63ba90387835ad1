#include "job/work_pool.h"

#include <system_error>
#include <utility>

namespace tarnovid {

WorkPool::WorkPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { loop(); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the work waits longer, but it is done
    }
  }
}

WorkPool::~WorkPool() { finish(); }

void WorkPool::submit(std::function<void()> task) {
  if (threads_.empty()) return task();
  {
    MutexLock l(mu_);
    tasks_.push_back(std::move(task));
  }
  wake_.notifyOne();
}

void WorkPool::finish() {
  {
    MutexLock l(mu_);
    closing_ = true;
  }
  wake_.notifyAll();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void WorkPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      MutexLock l(mu_);
      while (tasks_.empty() && !closing_) wake_.wait(mu_);
      if (tasks_.empty()) return;  // closing, and nothing is left to do
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

std::size_t ffmpegSlots() {
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace tarnovid
