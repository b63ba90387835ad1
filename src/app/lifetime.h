// When the process ends: the watchdog's decision, its loop, and the exit itself.
#pragma once

#include <chrono>
#include <optional>
#include <string>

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
// Every other child (a conversion's FFmpeg, a folder dialog) ends with the process
// (platform/process.h).
[[noreturn]] void exitProcess();

// A file that exitProcess removes: the page that opened the browser, which holds the
// run's secret. Called once at the start; a later call replaces the path.
void removeAtExit(std::string path);

// How long endProgram waits for a running download job to stop.
inline constexpr std::chrono::milliseconds kJobStopWait{10000};

// Ends the program on the quit button or a request of the system or the user (SIGTERM,
// SIGINT, SIGHUP): asks a running download job to stop and refuses new ones, waits up to
// `jobWait` for the job to end (it removes its temporary files as it stops), then
// exitProcess(). A second call while the first still waits exits at once.
[[noreturn]] void endProgram(std::chrono::milliseconds jobWait = kJobStopWait);

// Every tick: when the page is gone and no download job runs, exitProcess(). Never
// returns.
[[noreturn]] void watchdog(LifeLimits limits = {});

}  // namespace tarnovid::app
