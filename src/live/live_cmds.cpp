#include "live/live_cmds.h"

#include <set>

#include "util/mutex.h"

namespace tarnovid {
namespace {

Mutex liveMu;
// Never destroyed: the process may exit while relays still run.
auto& liveCmds TV_GUARDED_BY(liveMu) = *new std::set<std::shared_ptr<platform::Child>>();
// Set by killLive: the program is about to exit, so a child that starts afterwards is
// killed as it is entered instead of outliving the program.
bool exiting TV_GUARDED_BY(liveMu) = false;
int freePlaces TV_GUARDED_BY(liveMu) = kMaxLive;
CondVar placeFreed;

}  // namespace

LiveTicket LiveTicket::take(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  LiveTicket t;
  MutexLock lk(liveMu);
  while (freePlaces == 0) {
    auto left = until - std::chrono::steady_clock::now();
    if (left <= left.zero()) return t;
    placeFreed.waitFor(liveMu, left);
  }
  --freePlaces;
  t.held_ = true;
  return t;
}

LiveTicket& LiveTicket::operator=(LiveTicket&& o) noexcept {
  if (this != &o) {
    release();
    held_ = o.held_;
    o.held_ = false;
  }
  return *this;
}

void LiveTicket::release() {
  if (!held_) return;
  held_ = false;
  {
    MutexLock lk(liveMu);
    ++freePlaces;
  }
  placeFreed.notifyOne();
}

void addLive(const std::shared_ptr<platform::Child>& c) {
  MutexLock lk(liveMu);
  liveCmds.insert(c);
  if (exiting) c->kill();
}

void removeLive(const std::shared_ptr<platform::Child>& c) {
  MutexLock lk(liveMu);
  liveCmds.erase(c);
}

std::size_t liveCount() {
  MutexLock lk(liveMu);
  return liveCmds.size();
}

// The walk holds liveMu throughout; a kill only sends a signal, it never waits. The
// entries stay: each request's clean-up waits for its child and removes it.
void killLive() {
  MutexLock lk(liveMu);
  exiting = true;
  for (const auto& c : liveCmds) c->kill();
}

void TEST_resetLive() {
  MutexLock lk(liveMu);
  exiting = false;
}

}  // namespace tarnovid
