/*
 * Collects pushed bytes into blocks and writes them through the sink on a second thread. push()
 * fills filling_ without the lock, handOver() moves each full block into full_, and loop() takes
 * it out, writes it and gives the buffer back through spare_. changed_ signals both ways: room for
 * the receiver, work for the writer. error_ is a Status that tests true while no write has failed,
 * so the receiver's waits end at the first failure.
 */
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
    if (filling_.capacity() < kWriterBlock) filling_.reserve(kWriterBlock);
    // With 200 KiB gathered and 100 KiB pushed, 56 KiB complete this block and 44 KiB start the
    // next.
    const std::size_t k = std::min(n, kWriterBlock - filling_.size());
    filling_.insert(filling_.end(), data, data + k);
    data += k;
    n -= k;
    if (filling_.size() == kWriterBlock) {
      if (Status st = handOver(); !st) return st;
    }
  }
  return {};
}

Status BlockWriter::handOver() {
  MutexLock l(mu_);
  while (error_ && full_.size() >= kQueuedBlocks) changed_.wait(mu_);
  if (!error_) {
    filling_.clear();
    return error_;
  }
  full_.push_back(std::move(filling_));
  filling_ = std::vector<char>();
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  if (full_.size() >= kWakeBlocks) changed_.notifyAll();
  return {};
}

Status BlockWriter::drain() {
  if (thread_.joinable() && !filling_.empty()) {
    if (Status st = handOver(); !st) return st;
  }
  MutexLock l(mu_);
  // Lets a resting writer take fewer than kWakeBlocks blocks, which it would otherwise leave in
  // the queue.
  flushing_ = true;
  changed_.notifyAll();
  while (error_ && (!full_.empty() || writing_)) changed_.wait(mu_);
  flushing_ = false;
  return error_;
}

bool BlockWriter::writerWaits(bool resting) const {
  if (closing_) return false;
  if (full_.empty()) return true;
  return resting && full_.size() < kWakeBlocks && !flushing_;
}

// A second call, such as the destructor's after an explicit one, finds no joinable thread and
// returns the stored result.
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
  bool resting = true;
  for (;;) {
    std::vector<char> block;
    {
      MutexLock l(mu_);
      if (full_.empty()) resting = true;
      while (writerWaits(resting)) changed_.wait(mu_);
      // closing_ ends the wait but not the writing: the thread leaves only once the queue is
      // empty.
      if (full_.empty()) return;  // closing
      resting = false;
      block = std::move(full_.front());
      full_.pop_front();
      writing_ = true;
    }
    // The file is written outside the lock: the receiver fills the queue meanwhile.
    Status w = sink_(block.data(), block.size());
    // clear() keeps the capacity, so a reused block needs no new allocation.
    block.clear();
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
