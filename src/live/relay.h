// One live picture: an FFmpeg child whose standard output is copied, unchanged, to an
// HTTP client until either side stops.
//
// Thread-safety: a LiveRelay is driven by the thread of its own request; killLive may
// kill its child from another thread at any time, which simply ends the relay.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "live/live_cmds.h"
#include "platform/process.h"
#include "util/result.h"

namespace tarnovid {

class LiveRelay {
 public:
  // The relay buffer: one read of FFmpeg's output, written on at once.
  static constexpr std::size_t kBufferSize = 32768;

  // Starts FFmpeg `exe` with `args`, `input` on its standard input and its standard
  // output on a pipe, and enters it in liveCmds. The relay holds `ticket` (a place among
  // the live pictures) until its child has ended. When a pipe or the start fails, the
  // error is ffmpegFailure's words (kind notStarted).
  static Result<std::shared_ptr<LiveRelay>> start(LiveTicket ticket, const std::string& exe,
                                                  const std::vector<std::string>& args,
                                                  const std::string& input);

  // Ends the picture if it is still running (see finish).
  ~LiveRelay();
  LiveRelay(const LiveRelay&) = delete;
  LiveRelay& operator=(const LiveRelay&) = delete;

  // Where the bytes go. write sends them on at once and returns false once the client
  // is gone; writable is asked while FFmpeg is silent and returns false once the client
  // has closed the connection (the HTTP server peeks at the socket for that).
  struct Client {
    std::function<bool(const char*, std::size_t)> write;
    std::function<bool()> writable;
  };
  enum class End { source, client };
  // Copies FFmpeg's output to the client until FFmpeg ends (source) or the client
  // goes away (client), then finishes. Returns which side ended it.
  End run(const Client& client);

  // Kills the child (a child that already ended is left alone), waits for it and
  // removes it from liveCmds. Runs once; later calls do nothing.
  void finish();

 private:
  LiveRelay(LiveTicket ticket, std::shared_ptr<platform::Child> child)
      : ticket_(std::move(ticket)), child_(std::move(child)) {}
  End copy(const Client& client);

  LiveTicket ticket_;
  std::shared_ptr<platform::Child> child_;
  bool finished_ = false;
};

}  // namespace tarnovid
