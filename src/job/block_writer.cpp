#include "job/block_writer.h"

#include <algorithm>
#include <system_error>

namespace tarnovid {

BlockWriter::BlockWriter(Sink sink) : sink_(std::move(sink)) {
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error&) {
    // No thread: push writes in place.
  }
}

BlockWriter::~BlockWriter() { (void)finish(); }

Status BlockWriter::push(const char* data, std::size_t n) {
  if (!thread_.joinable()) {
    MutexLock l(mu_);
    if (!error_) return error_;
    Status w = sink_(data, n);
    if (!w) error_ = w;
    return w;
  }
  while (n > 0) {
    std::vector<char> block;
    {
      MutexLock l(mu_);
      while (error_ && full_.size() >= kQueuedBlocks) changed_.wait(mu_);
      if (!error_) return error_;
      if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    const std::size_t k = std::min(n, kWriterBlock);
    block.assign(data, data + k);
    data += k;
    n -= k;
    MutexLock l(mu_);
    full_.push_back(std::move(block));
    changed_.notifyAll();
  }
  return {};
}

Status BlockWriter::drain() {
  MutexLock l(mu_);
  while (error_ && (!full_.empty() || writing_)) changed_.wait(mu_);
  return error_;
}

Status BlockWriter::finish() {
  Status st = drain();
  if (thread_.joinable()) {
    {
      MutexLock l(mu_);
      closing_ = true;
      changed_.notifyAll();
    }
    thread_.join();
  }
  return st;
}

void BlockWriter::loop() {
  for (;;) {
    std::vector<char> block;
    {
      MutexLock l(mu_);
      while (full_.empty() && !closing_) changed_.wait(mu_);
      if (full_.empty()) return;
      block = std::move(full_.front());
      full_.pop_front();
      writing_ = true;
    }
    // The file is written outside the lock: the receiver fills the queue meanwhile.
    Status w = sink_(block.data(), block.size());
    MutexLock l(mu_);
    writing_ = false;
    if (!w && error_) error_ = w;
    // After an error nothing more is written; what is queued is dropped.
    if (!error_) full_.clear();
    if (spare_.size() < kQueuedBlocks) spare_.push_back(std::move(block));
    changed_.notifyAll();
  }
}

}  // namespace tarnovid
