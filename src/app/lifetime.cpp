/*
 * Decides when the process ends and ends it. watchdog polls the shared state and leaves once the
 * page is gone and no job runs, while endProgram first asks the job to stop and gives it time.
 * Both go through exitProcess, which kills live children, removes the registered file and skips
 * destructors.
 */
#include "app/lifetime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "live/live_cmds.h"
#include "platform/files.h"
#include "util/mutex.h"

namespace tarnovid::app {

bool pageGone(SteadyTime now, SteadyTime lastPing, std::optional<SteadyTime> byeAt,
              const LifeLimits& limits) {
  // With the default limits a goodbye 5 s old counts even if a ping came just now; one 3 s old
  // leaves the decision to the pings.
  if (byeAt && now - *byeAt > limits.grace) return true;
  return now - lastPing > limits.silence;
}

namespace {

Mutex exitMu;
std::string& toRemove() TV_REQUIRES(exitMu) {
  static std::string path;
  return path;
}

}  // namespace

void removeAtExit(std::string path) {
  MutexLock lk(exitMu);
  toRemove() = std::move(path);
}

void exitProcess() {
  killLive();
  {
    MutexLock lk(exitMu);
    if (!toRemove().empty()) (void)platform::removeFile(toRemove());
  }
  // _Exit does not flush stdio buffers itself.
  std::fflush(stdout);
  std::_Exit(0);
}

void endProgram(std::chrono::milliseconds jobWait) {
  static std::atomic<bool> ending{false};
  // Only the first caller gets past this line.
  if (ending.exchange(true)) exitProcess();
  beginClosing();
  const auto until = std::chrono::steady_clock::now() + jobWait;
  while (isRunning() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  exitProcess();
}

void watchdog(LifeLimits limits) {
  for (;;) {
    std::this_thread::sleep_for(limits.tick);
    LifeView v = lifeView();
    if (!v.running && pageGone(std::chrono::steady_clock::now(), v.lastPing, v.byeAt, limits))
      exitProcess();
  }
}

}  // namespace tarnovid::app
