// OrderedLog: the job's log lines while work runs side by side. Each piece of work (one
// clip's fetch and conversion, one camera's join) is a unit in the order of its lane
// (one lane per recorder). A unit's lines reach the board at once while every earlier
// unit of its lane is closed, and otherwise wait until they are; so each recorder's
// lines keep the order of its clips, whatever finishes first, and lines of different
// recorders go out in the order they became ready.
//
// Thread-safety: every member may be called from any thread. The record's own lock is
// never held while the board is updated, and one thread at a time moves lines onto the
// board, so lines keep their order there.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "job/report.h"
#include "util/mutex.h"

namespace tarnovid {

class OrderedLog {
 public:
  using Unit = std::size_t;

  explicit OrderedLog(Reporter rep) : rep_(std::move(rep)) {}
  OrderedLog(const OrderedLog&) = delete;
  OrderedLog& operator=(const OrderedLog&) = delete;

  // A new unit at the end of `lane`'s order.
  Unit open(std::size_t lane) TV_EXCLUDES(mu_);
  // One line of unit `u`.
  void add(Unit u, std::string line) TV_EXCLUDES(mu_);
  // Unit `u` has no more lines; later units of its lane may go out.
  void close(Unit u) TV_EXCLUDES(mu_);
  // The job's Reporter with its log lines going to unit `u`.
  Reporter reporter(Unit u);

 private:
  struct Entry {
    std::size_t lane = 0;
    std::vector<std::string> lines;  // held back while an earlier unit is open
    bool closed = false;
  };
  // Moves the lines of the lane's first units onto the ready list, as far as they may go.
  void releaseLocked(std::size_t lane) TV_REQUIRES(mu_);
  // Puts the ready lines on the board, unless another thread is already doing so.
  void drain() TV_EXCLUDES(mu_);

  const Reporter rep_;
  Mutex mu_;
  std::deque<Entry> units_ TV_GUARDED_BY(mu_);                          // by Unit
  std::map<std::size_t, std::deque<Unit>> waiting_ TV_GUARDED_BY(mu_);  // per lane, open first
  std::vector<std::string> ready_ TV_GUARDED_BY(mu_);
  bool draining_ TV_GUARDED_BY(mu_) = false;
};

}  // namespace tarnovid
