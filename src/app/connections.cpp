/*
 * Tracks open sockets in a map under one mutex and picks which idle one gives way at the cap.
 * Cutting an entry only shuts its socket down and lowers live_; the entry stays until remove is
 * called for it. So the map can hold more than max_ entries while live_ stays within the cap.
 */
#include "app/connections.h"

namespace tarnovid::app {

Connections::Connections(std::size_t max) : max_(max) {}

Connections::Id Connections::admit(platform::Socket s) {
  MutexLock lk(mu_);
  if (live_ >= max_) {
    Id v = victim();
    if (v == 0) return 0;
    cut(entries_.at(v));
  }
  const Id id = next_++;
  entries_.emplace(id, State{s, false, false, false, Clock::now()});
  ++live_;
  return id;
}

// With A trusted and idle since 10 and B untrusted and idle since 50, B goes; were both trusted, A
// would.
Connections::Id Connections::victim() {
  Id best = 0;
  const State* b = nullptr;
  for (const auto& [id, st] : entries_) {
    if (st.busy || st.cut) continue;
    // Connections that never carried the secret go first; among equals the one idle
    // the longest.
    bool better = !b || (b->trusted && !st.trusted) ||
                  (b->trusted == st.trusted && st.idleSince < b->idleSince);
    if (better) {
      best = id;
      b = &st;
    }
  }
  return best;
}

void Connections::cut(State& st) {
  st.cut = true;
  --live_;
  platform::shutdownSocket(st.sock);
}

bool Connections::beginRequest(Id id) {
  MutexLock lk(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.cut) return false;
  // Set in the same lock hold as the check of cut, so admit cannot pick this connection in
  // between.
  it->second.busy = true;
  it->second.trusted = true;
  return true;
}

void Connections::endRequest(Id id) {
  MutexLock lk(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.busy = false;
  it->second.idleSince = Clock::now();
}

void Connections::remove(Id id) {
  MutexLock lk(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // A cut entry has already been taken off live_.
  if (!it->second.cut) --live_;
  entries_.erase(it);
  if (entries_.empty()) emptied_.notifyAll();
}

// Cuts busy connections too. The wait releases mu_ so that remove can run; a connection's own
// thread must not call this, as its entry would never go.
void Connections::closeAll() {
  MutexLock lk(mu_);
  for (auto& [id, st] : entries_)
    if (!st.cut) cut(st);
  while (!entries_.empty()) emptied_.wait(mu_);
}

std::size_t Connections::size() {
  MutexLock lk(mu_);
  return entries_.size();
}

}  // namespace tarnovid::app
