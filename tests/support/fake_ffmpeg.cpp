#include "support/fake_ffmpeg.h"

#include <thread>

#include "support/fake_tools.h"

namespace tarnovid::testing {

FakeFFmpeg::Step FakeFFmpeg::fail() {
  return [](const std::vector<std::string>&, const CancelFn&) -> Status {
    return Err("exit status 1");
  };
}

FakeFFmpeg::Step FakeFFmpeg::cannotStart() {
  return [](const std::vector<std::string>&, const CancelFn&) -> Status {
    return Err::notStarted("exec: \"ffmpeg\": resource temporarily unavailable");
  };
}

FakeFFmpeg::Step FakeFFmpeg::write(std::string bytes) {
  return [bytes](const std::vector<std::string>& args, const CancelFn&) -> Status {
    putFile(args.back(), bytes);
    return {};
  };
}

FakeFFmpeg::Step FakeFFmpeg::empty() { return write(""); }

FakeFFmpeg::Step FakeFFmpeg::untilCancelled() {
  return [](const std::vector<std::string>&, const CancelFn& cancel) -> Status {
    while (!(cancel && cancel())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Err::stopped();
  };
}

std::string FakeFFmpeg::find() const { return "ffmpeg"; }

namespace {

std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

}  // namespace

Status RefusingFFmpeg::run(const std::string& exe, const std::vector<std::string>& args,
                           const CancelFn& cancel) const {
  if (refuse_(joined(args))) return Err("exit status 1");
  return systemFFmpeg().run(exe, args, cancel);
}

Status FakeFFmpeg::run(const std::string&, const std::vector<std::string>& args,
                       const CancelFn& cancel) const {
  std::string line = joined(args);
  std::size_t n;
  {
    MutexLock lk(mu_);
    runs_.push_back(line);
    n = runs_.size();
  }
  if (plan_.empty()) return fail()(args, cancel);
  return plan_[std::min(n, plan_.size()) - 1](args, cancel);
}

std::vector<std::string> FakeFFmpeg::runs() const {
  MutexLock lk(mu_);
  return runs_;
}

}  // namespace tarnovid::testing
