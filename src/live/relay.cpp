#include "live/relay.h"

#include <chrono>

#include "ffmpeg/runner.h"
#include "live/live_cmds.h"

namespace tarnovid {
namespace {

// How often a silent relay asks whether its client is still there, so that a page that
// dropped the picture stops FFmpeg also while FFmpeg writes nothing (a camera that
// never answers).
constexpr int kIdleCheckMs = 200;

}  // namespace

Result<std::shared_ptr<LiveRelay>> LiveRelay::start(LiveTicket ticket, const std::string& exe,
                                                    const std::vector<std::string>& args,
                                                    const std::string& input) {
  auto child = platform::Child::start(exe, args, platform::Output::pipe, input);
  if (!child) return ffmpegFailure(Err::notStarted(child.error()));
  std::shared_ptr<LiveRelay> relay(new LiveRelay(std::move(ticket), *child));
  addLive(relay->child_);
  return relay;
}

LiveRelay::~LiveRelay() { finish(); }

void LiveRelay::finish() {
  if (finished_) return;
  finished_ = true;
  child_->kill();
  (void)child_->wait();
  removeLive(child_);
  ticket_ = LiveTicket();  // the place is free once the child has ended
}

LiveRelay::End LiveRelay::run(const Client& client) {
  End end = copy(client);
  finish();
  return end;
}

LiveRelay::End LiveRelay::copy(const Client& client) {
  std::unique_ptr<char[]> buf(new char[kBufferSize]);
  for (;;) {
    if (!child_->waitReadable(std::chrono::milliseconds(kIdleCheckMs))) {
      if (!client.writable()) return End::client;
      continue;
    }
    // Data, the end of FFmpeg's output, or an error: read tells which.
    long got = child_->read(buf.get(), kBufferSize);
    if (got > 0 && !client.write(buf.get(), static_cast<std::size_t>(got))) return End::client;
    if (got <= 0) return End::source;
  }
}

}  // namespace tarnovid
