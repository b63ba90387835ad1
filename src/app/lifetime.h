// When the process ends: the watchdog's decision, its loop, and the exit itself.
#pragma once

#include <chrono>
#include <optional>

#include "app/state.h"

namespace tarnovid::app {

struct LifeLimits {
  std::chrono::milliseconds tick{1000};       // pause before every check
  std::chrono::milliseconds grace{4000};      // a goodbye counts once strictly older
  std::chrono::milliseconds silence{120000};  // pings count as stopped once strictly older
};

// True when the page is gone: a goodbye strictly older than the grace, or else a last
// sign of life strictly older than the silence. Times are on the monotonic clock.
bool pageGone(SteadyTime now, SteadyTime lastPing, std::optional<SteadyTime> byeAt,
              const LifeLimits& limits = {});

// Ends the process with status 0 at once after killing the live FFmpeg children. Static
// destructors do not run: request, job and relay threads may still be using the state.
[[noreturn]] void exitProcess();

// Every tick: when the page is gone and no download job runs, exitProcess(). Never
// returns.
[[noreturn]] void watchdog(LifeLimits limits = {});

}  // namespace tarnovid::app
