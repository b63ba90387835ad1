/*
 * Runs FFmpeg as a child process and words its failures for the user. run() takes the raw result
 * of runChild(), which polls the child and the cancel predicate in turn. Success and a stop go
 * back unchanged, while a failure gets the command line appended and passes through
 * ffmpegFailure(), which logs that text and returns a message chosen by its kind.
 */
#include "ffmpeg/runner.h"

#include <cstdio>

#include "ffmpeg/ffmpeg.h"
#include "platform/process.h"

namespace tarnovid {
namespace {

class SystemFFmpeg final : public FFmpegRunner {
 public:
  std::string find() const override { return findFFmpeg(); }

  Status run(const std::string& exe, const std::vector<std::string>& args,
             const CancelFn& cancel) const override {
    Status st = runChild(exe, args, cancel);
    if (st || st.isStopped()) return st;
    return ffmpegFailure(Err(st.error() + " (" + commandLine(exe, args) + ")", st.kind()));
  }

 private:
  // The process layer's own result.
  static Status runChild(const std::string& exe, const std::vector<std::string>& args,
                         const CancelFn& cancel) {
    // Asked before the start too, so a job already cancelled launches no child.
    if (cancel && cancel()) return Err::stopped();
    auto child = platform::Child::start(exe, args, platform::Output::null);
    if (!child) return Err::notStarted(child.error());
    if (!cancel) return (*child)->wait();
    for (;;) {
      // An empty result means the child still runs after kCancelPoll. A child that has ended
      // reports its own outcome, without cancel being asked again.
      if (std::optional<Status> st = (*child)->waitFor(kCancelPoll)) return *st;
      if (cancel()) {
        (*child)->kill();
        (void)(*child)->wait();
        return Err::stopped();
      }
    }
  }

  // For the developer's line: what ran (file paths of the job, never a password).
  static std::string commandLine(const std::string& exe, const std::vector<std::string>& args) {
    // Joined by plain spaces without quoting, so the line is for reading only: a path with a space
    // looks like two arguments.
    std::string line = exe;
    for (const std::string& a : args) line += " " + a;
    return line;
  }
};

}  // namespace

Err ffmpegFailure(const Err& raw) {
  if (raw.kind == ErrKind::stopped) return raw;
  std::fprintf(stderr, "tarnovid: ffmpeg: %s\n", raw.text.c_str());
  switch (raw.kind) {
    case ErrKind::notStarted:
      return Err(
          "FFmpeg nu a putut fi pornit (lipseste sau e blocat, de exemplu de antivirus): "
          "reinstalati programul",
          raw.kind);
    case ErrKind::killed:
      return Err("FFmpeg s-a oprit brusc (oprit de sistem sau de alt program)", raw.kind);
    default:
      return Err("FFmpeg nu a putut prelucra inregistrarea", raw.kind);
  }
}

const FFmpegRunner& systemFFmpeg() {
  // Never destroyed: job threads may still run FFmpeg while the process ends.
  static const SystemFFmpeg* const runner = new SystemFFmpeg();
  return *runner;
}

}  // namespace tarnovid
