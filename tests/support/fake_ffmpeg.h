// An FFmpeg runner for tests that starts no program: it records every argument vector it
// is given and answers each run by the next step of a plan, so that tests can make FFmpeg
// fail, write an empty output or never end without touching PATH.
//
// Thread-safety: the runner may be used from several threads at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ffmpeg/runner.h"
#include "util/mutex.h"

namespace tarnovid::testing {

// The boxes of an MP4 file that holds no picture but says it does: a video track (and a
// sound track when `sound`) lasting `seconds`, one sample each, as the program's MP4
// reader reads them back.
std::string tinyMp4(double seconds = 1, bool sound = true);

class FakeFFmpeg final : public FFmpegRunner {
 public:
  // What one run does, given its argument vector and cancel predicate.
  using Step = std::function<Status(const std::vector<std::string>& args, const CancelFn&)>;

  // Exits with status 1 and writes nothing.
  static Step fail();
  // FFmpeg cannot be started at all (Err::notStarted, as from a failed spawn).
  static Step cannotStart();
  // Exits with 0 after writing `bytes` into the output (the last argument): by default a
  // small MP4 file with a video and a sound track of a second (tinyMp4()).
  static Step write(std::string bytes = tinyMp4());
  // Exits with 0 leaving an empty output.
  static Step empty();
  // Runs until its cancel predicate turns true (asked every few milliseconds), then
  // reports Err::stopped().
  static Step untilCancelled();

  // Runs past the end of the plan repeat its last step. Without steps every run fails.
  explicit FakeFFmpeg(std::vector<Step> plan = {}) : plan_(std::move(plan)) {}

  std::string find() const override;
  Status run(const std::string& exe, const std::vector<std::string>& args,
             const CancelFn& cancel) const override;

  // Every run so far, its arguments joined by single spaces.
  std::vector<std::string> runs() const;
  // A context for the code under test, with `cancel` as its predicate.
  FFmpegCtx ctx(CancelFn cancel = {}) const { return FFmpegCtx{this, std::move(cancel)}; }

 private:
  std::vector<Step> plan_;
  mutable Mutex mu_;
  mutable std::vector<std::string> runs_ TV_GUARDED_BY(mu_);
};

// The real FFmpeg, except for the runs `refuse` picks by their arguments (joined by single
// spaces): those fail with "exit status 1" as FFmpeg would, so that a test can take one
// way of the code away and watch the next one work.
class RefusingFFmpeg final : public FFmpegRunner {
 public:
  explicit RefusingFFmpeg(std::function<bool(const std::string& args)> refuse)
      : refuse_(std::move(refuse)) {}
  std::string find() const override { return systemFFmpeg().find(); }
  Status run(const std::string& exe, const std::vector<std::string>& args,
             const CancelFn& cancel) const override;
  FFmpegCtx ctx() const { return FFmpegCtx{this, {}}; }

 private:
  std::function<bool(const std::string&)> refuse_;
};

// The real FFmpeg, except that the runs `pick` chooses by their arguments (joined by
// single spaces) are killed (SIGKILL) right after they start, as another program or the
// system might kill them; every run is counted.
class KillingFFmpeg final : public FFmpegRunner {
 public:
  explicit KillingFFmpeg(std::function<bool(const std::string& args)> pick)
      : pick_(std::move(pick)) {}
  std::string find() const override { return systemFFmpeg().find(); }
  Status run(const std::string& exe, const std::vector<std::string>& args,
             const CancelFn& cancel) const override;
  FFmpegCtx ctx() const { return FFmpegCtx{this, {}}; }
  // Every run so far, its arguments joined by single spaces.
  std::vector<std::string> runs() const;

 private:
  std::function<bool(const std::string&)> pick_;
  mutable Mutex mu_;
  mutable std::vector<std::string> runs_ TV_GUARDED_BY(mu_);
};

// A machine without FFmpeg: find() gives the empty text.
class NoFFmpeg final : public FFmpegRunner {
 public:
  std::string find() const override { return {}; }
  Status run(const std::string&, const std::vector<std::string>&, const CancelFn&) const override {
    return Err("no ffmpeg to run");
  }
  FFmpegCtx ctx() const { return FFmpegCtx{this, {}}; }
};

}  // namespace tarnovid::testing
