/*
 * Stands in for the FFmpeg runner in tests. FakeFFmpeg starts no process: it notes the run under
 * its mutex, then lets the matching step of its plan answer. The refusing and killing runners ask
 * a predicate about the joined arguments and hand the other runs to the real FFmpeg. The MP4
 * helpers nest length-prefixed boxes from the inside out, which gives the write step its default
 * output.
 */
#include "support/fake_ffmpeg.h"

#include <thread>

#include "platform/process.h"
#include "support/fake_tools.h"

namespace tarnovid::testing {
namespace {

// Big-endian, as MP4 wants it: 90000 becomes 00 01 5F 90.
std::string u32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The length counts its own four bytes and the four of the type, so an empty "mdat" says 8. `type`
// must have exactly four characters.
std::string box(const char* type, const std::string& body) {
  return u32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}

// Version 0 mvhd or mdhd: flags, two times, the time scale, the duration, the rest.
std::string timeBox(const char* type, std::uint32_t scale, std::uint32_t duration,
                    std::size_t rest) {
  return box(type, u32(0) + u32(0) + u32(0) + u32(scale) + u32(duration) + std::string(rest, '\0'));
}

std::string track(const char* handler, double seconds) {
  const std::string hdlr = box("hdlr", u32(0) + u32(0) + handler + std::string(12, '\0') + "x");
  const std::string stbl = box("stbl", box("stsz", u32(0) + u32(0) + u32(1)));
  // Ticks of the 90000 scale passed to mdhd: 1.5 seconds give 135000.
  const auto d = static_cast<std::uint32_t>(seconds * 90000);
  return box("trak", box("mdia", timeBox("mdhd", 90000, d, 4) + hdlr + box("minf", stbl)));
}

}  // namespace

std::string tinyMp4(double seconds, bool sound) {
  // Milliseconds here, unlike the tracks. The 80 further bytes bring mvhd to its fixed 108.
  std::string moov = timeBox("mvhd", 1000, static_cast<std::uint32_t>(seconds * 1000), 80) +
                     track("vide", seconds);
  // Joined before moov is boxed, so that its length covers both tracks.
  if (sound) moov += track("soun", seconds);
  return box("ftyp", std::string("isom") + u32(512) + "isommp41") + box("moov", moov) +
         box("mdat", "");
}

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

// The step outlives this call, so it holds its own copy of the bytes. The argument vector must not
// be empty.
FakeFFmpeg::Step FakeFFmpeg::write(std::string bytes) {
  return [bytes](const std::vector<std::string>& args, const CancelFn&) -> Status {
    putFile(args.back(), bytes);
    return {};
  };
}

FakeFFmpeg::Step FakeFFmpeg::empty() { return write(""); }

// Needs a context with a predicate: with an empty one the loop has no end.
FakeFFmpeg::Step FakeFFmpeg::untilCancelled() {
  return [](const std::vector<std::string>&, const CancelFn& cancel) -> Status {
    while (!(cancel && cancel())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Err::stopped();
  };
}

std::string FakeFFmpeg::find() const { return "ffmpeg"; }

namespace {

// Borders between arguments are lost: {"-i", "a b"} reads "-i a b".
std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

}  // namespace

// The predicate decides before anything starts, so a refused run leaves the output path untouched.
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
    // Held only to record and count. The step runs unlocked, so one that waits for its cancel
    // blocks neither runs() nor other threads.
    MutexLock lk(mu_);
    runs_.push_back(line);
    n = runs_.size();
  }
  if (plan_.empty()) return fail()(args, cancel);
  // With two steps, runs 1, 2 and 3 take indexes 0, 1 and 1. An empty plan would wrap below zero,
  // hence the return above.
  return plan_[std::min(n, plan_.size()) - 1](args, cancel);
}

Status KillingFFmpeg::run(const std::string& exe, const std::vector<std::string>& args,
                          const CancelFn& cancel) const {
  const std::string line = joined(args);
  {
    MutexLock lk(mu_);
    // Recorded before the predicate is asked, so killed runs count too.
    runs_.push_back(line);
  }
  if (!pick_(line)) return systemFFmpeg().run(exe, args, cancel);
  auto child = platform::Child::start(exe, args);
  if (!child) return Err::notStarted(child.error());
  (*child)->kill();
  // Waiting collects the killed child and returns its end as the run's status.
  return (*child)->wait();
}

std::vector<std::string> KillingFFmpeg::runs() const {
  MutexLock lk(mu_);
  return runs_;
}

std::vector<std::string> FakeFFmpeg::runs() const {
  MutexLock lk(mu_);
  return runs_;
}

}  // namespace tarnovid::testing
