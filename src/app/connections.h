// The table of the loopback server's open connections, which keeps their number bounded
// without letting a flood of idle connections lock the page out.
//
// A connection is idle while it waits for a request or receives one, and busy while a
// handler runs for it (a live picture or a folder dialog can stay busy for hours). At the
// cap a new connection takes the place of an idle one: first one that has never carried
// the secret, then the one idle the longest. Only when every connection is busy is the
// new one refused. Busy connections are never cut.
//
// Thread-safety: every member may be called from any thread; the table's mutex is held
// only inside these short functions and is never held together with another lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/net.h"
#include "util/mutex.h"

namespace tarnovid::app {

class Connections {
 public:
  using Id = std::uint64_t;  // one connection; 0 is none

  explicit Connections(std::size_t max);
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Enters a new connection, making room if need be by shutting an idle one down (its
  // thread wakes and ends). 0 when every connection is busy: the caller refuses it.
  Id admit(platform::Socket s);
  // A handler starts for the connection, whose request carried the secret (so it is no
  // longer the first to give up at the cap). False when the connection was shut down to
  // make room meanwhile: no answer could reach its client, so the handler must not run.
  bool beginRequest(Id id);
  // The answer has been written: the connection is idle again.
  void endRequest(Id id);
  // The connection's thread is done with it. The caller closes the socket afterwards;
  // until then the table may still shut it down, never after.
  void remove(Id id);

  // Shuts every connection down and waits until their threads have removed them.
  void closeAll();
  // Connections in the table, those shut down to make room included.
  std::size_t size();

 private:
  using Clock = std::chrono::steady_clock;
  struct State {
    platform::Socket sock;
    bool busy = false;     // a handler runs for it
    bool trusted = false;  // it has carried a request with the secret
    bool cut = false;      // shut down to make room; its thread is ending
    Clock::time_point idleSince;
  };
  // The idle connection to give up at the cap, or 0.
  Id victim() TV_REQUIRES(mu_);
  void cut(State& st) TV_REQUIRES(mu_);

  const std::size_t max_;
  Mutex mu_;
  std::map<Id, State> entries_ TV_GUARDED_BY(mu_);
  std::size_t live_ TV_GUARDED_BY(mu_) = 0;  // entries not cut
  Id next_ TV_GUARDED_BY(mu_) = 1;
  CondVar emptied_;
};

}  // namespace tarnovid::app
