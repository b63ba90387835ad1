#include "live/relay.h"

#include <poll.h>

#include <cerrno>

#include "ffmpeg/ffmpeg.h"
#include "live/live_cmds.h"
#include "live/peer_socket.h"

namespace tarnovid {
namespace {

// How often a silent relay asks whether the client is still writable when its socket
// cannot be watched directly.
constexpr int kIdleCheckMs = 500;

}  // namespace

Result<std::shared_ptr<LiveRelay>> LiveRelay::start(const std::string& exe,
                                                    const std::vector<std::string>& args) {
  auto child = startFFmpegPiped(exe, args);
  if (!child) return Err(child.error());
  std::shared_ptr<LiveRelay> relay(new LiveRelay(*child));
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
}

LiveRelay::End LiveRelay::run(const Client& client) {
  End end = copy(client);
  finish();
  return end;
}

LiveRelay::End LiveRelay::copy(const Client& client) {
  std::unique_ptr<char[]> buf(new char[kBufferSize]);
  pollfd fds[2] = {{child_->outputFd(), POLLIN, 0}, {client.peerFd, peerGoneEvents(), 0}};
  const nfds_t n = client.peerFd >= 0 ? 2 : 1;
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    int ready = poll(fds, n, kIdleCheckMs);
    if (ready < 0 && errno != EINTR) return End::source;
    if (n == 2 && (fds[1].revents & peerGoneEvents())) return End::client;
    if (ready <= 0 || fds[0].revents == 0) {
      if (!client.writable()) return End::client;
      continue;
    }
    long got = child_->read(buf.get(), kBufferSize);
    if (got > 0 && !client.write(buf.get(), static_cast<std::size_t>(got))) return End::client;
    if (got <= 0) return End::source;
  }
}

}  // namespace tarnovid
