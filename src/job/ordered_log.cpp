/*
 * Lines wait in their unit until add or releaseLocked can move them to ready_. add and close then
 * call drain, which passes them on with mu_ released.
 */
#include "job/ordered_log.h"

#include <utility>

namespace tarnovid {

OrderedLog::Unit OrderedLog::open(std::size_t lane) {
  MutexLock l(mu_);
  Unit u = units_.size();
  units_.push_back(Entry{lane, {}, false});
  waiting_[lane].push_back(u);
  return u;
}

void OrderedLog::add(Unit u, std::string line) {
  {
    MutexLock l(mu_);
    if (u >= units_.size()) return;
    const std::deque<Unit>& q = waiting_[units_[u].lane];
    // The first unit holds no lines, since releaseLocked empties it when it gets there, so
    // appending directly cannot overtake an older line.
    if (!q.empty() && q.front() == u) {
      ready_.push_back(std::move(line));
    } else {
      units_[u].lines.push_back(std::move(line));
    }
  }
  drain();
}

void OrderedLog::close(Unit u) {
  {
    MutexLock l(mu_);
    if (u >= units_.size() || units_[u].closed) return;
    units_[u].closed = true;
    releaseLocked(units_[u].lane);
  }
  drain();
}

Reporter OrderedLog::reporter(Unit u) {
  Reporter r = rep_;
  // The callback captures this, so the returned Reporter must not be used after the log is gone.
  r.addLine = [this, u](std::string line) { add(u, std::move(line)); };
  return r;
}

void OrderedLog::releaseLocked(std::size_t lane) {
  std::deque<Unit>& q = waiting_[lane];
  // With units 0, 1, 2 and 1 already closed, closing 0 releases 1 and pops it, then releases 2,
  // which stays first while open.
  while (!q.empty()) {
    Entry& e = units_[q.front()];
    for (std::string& s : e.lines) ready_.push_back(std::move(s));
    e.lines.clear();
    if (!e.closed) return;
    q.pop_front();
  }
}

void OrderedLog::drain() {
  {
    MutexLock l(mu_);
    if (draining_) return;  // that thread takes these lines too before it stops
    draining_ = true;
  }
  for (;;) {
    std::vector<std::string> batch;
    {
      MutexLock l(mu_);
      // Testing ready_ and clearing draining_ under one lock strands no line: a later add finds
      // the flag down and drains itself.
      if (ready_.empty()) {
        draining_ = false;
        return;
      }
      batch.swap(ready_);
    }
    if (rep_.addLine) {
      for (std::string& s : batch) rep_.addLine(std::move(s));
      continue;
    }
    rep_.setProg([&](Progress& p) {
      for (std::string& s : batch) p.log.push_back(std::move(s));
      p.logAbsent = false;
    });
  }
}

}  // namespace tarnovid
