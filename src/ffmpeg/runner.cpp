#include "ffmpeg/runner.h"

#include "ffmpeg/ffmpeg.h"
#include "platform/process.h"

namespace tarnovid {
namespace {

class SystemFFmpeg final : public FFmpegRunner {
 public:
  std::string find() const override { return findFFmpeg(); }

  Status run(const std::string& exe, const std::vector<std::string>& args,
             const CancelFn& cancel) const override {
    if (cancel && cancel()) return Err::stopped();
    auto child = platform::Child::start(exe, args, platform::Output::null);
    if (!child) return Err::notStarted(child.error());
    if (!cancel) return (*child)->wait();
    for (;;) {
      if (std::optional<Status> st = (*child)->waitFor(kCancelPoll)) return *st;
      if (cancel()) {
        (*child)->kill();
        (void)(*child)->wait();
        return Err::stopped();
      }
    }
  }
};

}  // namespace

const FFmpegRunner& systemFFmpeg() {
  // Never destroyed: job threads may still run FFmpeg while the process ends.
  static const SystemFFmpeg* const runner = new SystemFFmpeg();
  return *runner;
}

}  // namespace tarnovid
