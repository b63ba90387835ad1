// How the download job runs FFmpeg: behind a small interface, so that tests can put a
// runner of their own in its place (one that fails, records the argument vectors or never
// ends) instead of rewriting PATH, and so that a run can be ended early.
//
// Thread-safety: a runner's functions may be called from any thread at the same time;
// systemFFmpeg() shares no state between runs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "util/result.h"

namespace tarnovid {

// Asked while FFmpeg runs; true ends the run. An empty one never does.
using CancelFn = std::function<bool()>;

class FFmpegRunner {
 public:
  virtual ~FFmpegRunner() = default;

  // The FFmpeg executable to run, or the empty text when there is none. Asked afresh
  // before each piece of work, so an FFmpeg that appears or goes away meanwhile counts.
  virtual std::string find() const = 0;

  // Runs `exe` with `args` (the program itself not included) to its end, its standard
  // streams on the null device. Success for exit status 0; otherwise the user's words
  // of ffmpegFailure: of kind notStarted when it could not be started (FFmpeg never saw
  // the arguments), killed when a signal ended it, other when it ended with an error.
  // When `cancel` turns true while FFmpeg runs, the child is killed and waited for, and
  // the result is Err::stopped().
  virtual Status run(const std::string& exe, const std::vector<std::string>& args,
                     const CancelFn& cancel) const = 0;
};

// The user's words for FFmpeg that failed, chosen by the kind of `raw` (the process
// layer's error: "exit status 1", "signal: killed", the failure to start it), which the
// result keeps: notStarted "FFmpeg nu a putut fi pornit (...): reinstalati programul",
// killed "FFmpeg s-a oprit brusc (...)", any other "FFmpeg nu a putut prelucra
// inregistrarea". Writes raw's text to standard error for a developer. A stop passes
// unchanged.
Err ffmpegFailure(const Err& raw);

// The real FFmpeg: findFFmpeg() and a child process, whose cancel predicate is asked
// every kCancelPoll. Lives as long as the process.
const FFmpegRunner& systemFFmpeg();
inline constexpr std::chrono::milliseconds kCancelPoll{50};

// What one step of the job runs FFmpeg with: the runner, the predicate that ends a run
// early (empty: every run goes to its end), and what tells, after a failed run, whether
// the place its output goes can still take one (empty: the caller's default; see
// media/attempts.h). The job's cancel turns true only when the program ends: a Stop lets
// a conversion or join that has begun run to its end.
struct FFmpegCtx {
  const FFmpegRunner* runner = &systemFFmpeg();
  CancelFn cancel;
  std::function<Status(const std::string& out)> outputCheck = {};

  std::string find() const { return runner->find(); }
  Status run(const std::string& exe, const std::vector<std::string>& args) const {
    return runner->run(exe, args, cancel);
  }
  bool cancelled() const { return cancel && cancel(); }
};

}  // namespace tarnovid
