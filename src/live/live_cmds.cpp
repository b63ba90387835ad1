#include "live/live_cmds.h"

#include <mutex>
#include <set>

namespace tarnovid {
namespace {

std::mutex liveMu;
// Guarded by liveMu. Never destroyed: the process may exit while relays still run.
auto& liveCmds = *new std::set<std::shared_ptr<platform::Child>>();
// Guarded by liveMu. Set by killLive: the program is about to exit, so a child that
// starts afterwards is killed as it is entered instead of outliving the program.
bool exiting = false;

}  // namespace

void addLive(const std::shared_ptr<platform::Child>& c) {
  std::lock_guard<std::mutex> lk(liveMu);
  liveCmds.insert(c);
  if (exiting) c->kill();
}

void removeLive(const std::shared_ptr<platform::Child>& c) {
  std::lock_guard<std::mutex> lk(liveMu);
  liveCmds.erase(c);
}

std::size_t liveCount() {
  std::lock_guard<std::mutex> lk(liveMu);
  return liveCmds.size();
}

// The walk holds liveMu throughout; a kill only sends a signal, it never waits. The
// entries stay: each request's clean-up waits for its child and removes it.
void killLive() {
  std::lock_guard<std::mutex> lk(liveMu);
  exiting = true;
  for (const auto& c : liveCmds) c->kill();
}

void resetLiveForTests() {
  std::lock_guard<std::mutex> lk(liveMu);
  exiting = false;
}

}  // namespace tarnovid
