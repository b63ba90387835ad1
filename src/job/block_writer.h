// BlockWriter: writes a transfer's bytes to its file on a thread of its own, so that the
// network is read while the disk is written. The bytes handed over are gathered into
// blocks of kWriterBlock; each full block goes into a bounded queue (kQueuedBlocks at
// most) that the writer thread empties, so memory stays flat whatever the recording's
// size, and a receiver faster than the disk waits for room. Blocks are reused, and the
// two threads meet once per block, not once per piece.
//
// Thread-safety: one receiving thread calls push, drain and finish; the writer thread is
// the object's own. When the system gives no thread, push writes on the caller's thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "util/mutex.h"
#include "util/result.h"

namespace tarnovid {

// Writes of 512 KiB into the page cache took twice as long per byte as writes of 256 KiB
// on the Linux machine measured, and under Wine the size made no difference.
inline constexpr std::size_t kWriterBlock = 256 * 1024;
inline constexpr std::size_t kQueuedBlocks = 8;
// The writer thread, once it has emptied the queue, rests until this many blocks wait (or
// a drain or finish asks for the rest): under Wine every wake-up costs round trips to the
// wine server, so it wakes once per megabyte instead of once per block.
inline constexpr std::size_t kWakeBlocks = 4;

class BlockWriter {
 public:
  // Blocks go to `sink` (a file's write), called on the writer thread.
  using Sink = std::function<Status(const char*, std::size_t)>;
  explicit BlockWriter(Sink sink);
  ~BlockWriter();  // finish()
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Hands over n bytes (copied). The first write error once the writer has met one: the
  // caller stops receiving, and nothing more is written.
  Status push(const char* data, std::size_t n) TV_EXCLUDES(mu_);
  // Waits until every byte handed over is written; the first write error.
  Status drain() TV_EXCLUDES(mu_);
  // drain(), then ends the writer thread.
  Status finish() TV_EXCLUDES(mu_);

 private:
  void loop() TV_EXCLUDES(mu_);
  // Whether the writer thread waits, `resting` once it found the queue empty.
  bool writerWaits(bool resting) const TV_REQUIRES(mu_);
  // Queues the block being filled (waiting for room) and takes an empty one.
  Status handOver() TV_EXCLUDES(mu_);

  Sink sink_;
  // The block being filled; the receiving thread's alone.
  std::vector<char> filling_;
  Mutex mu_;
  CondVar changed_;
  std::deque<std::vector<char>> full_ TV_GUARDED_BY(mu_);    // in the order received
  std::vector<std::vector<char>> spare_ TV_GUARDED_BY(mu_);  // written, for reuse
  bool writing_ TV_GUARDED_BY(mu_) = false;                  // a block is out of the queue
  bool closing_ TV_GUARDED_BY(mu_) = false;
  bool flushing_ TV_GUARDED_BY(mu_) = false;  // a drain waits for every block
  Status error_ TV_GUARDED_BY(mu_);
  std::thread thread_;  // not joinable when none could be started
};

}  // namespace tarnovid
