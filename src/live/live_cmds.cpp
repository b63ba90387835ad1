#include "live/live_cmds.h"

#include <mutex>
#include <set>
#include <vector>

namespace tarnovid {
namespace {

std::mutex liveMu;
// Guarded by liveMu. Never destroyed: the process may exit while relays still run.
auto& liveCmds = *new std::set<std::shared_ptr<platform::Child>>();

}  // namespace

void addLive(const std::shared_ptr<platform::Child>& c) {
  std::lock_guard<std::mutex> lk(liveMu);
  liveCmds.insert(c);
}

void removeLive(const std::shared_ptr<platform::Child>& c) {
  std::lock_guard<std::mutex> lk(liveMu);
  liveCmds.erase(c);
}

std::size_t liveCount() {
  std::lock_guard<std::mutex> lk(liveMu);
  return liveCmds.size();
}

void killLive() {
  std::vector<std::shared_ptr<platform::Child>> all;
  {
    std::lock_guard<std::mutex> lk(liveMu);
    all.assign(liveCmds.begin(), liveCmds.end());
  }
  for (const auto& c : all) c->kill();
}

}  // namespace tarnovid
