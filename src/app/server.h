// The loopback HTTP server: the listener, the connections with their limits, the route
// table, the guard that keeps other sites and other host names away from the API, and
// the per-run secret (app/secret.h) that keeps other local programs away.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

namespace tarnovid::app {

// What one client may take of the server. Nothing limits how long a handler runs or how
// long an answer streams: a live picture lasts as long as the page shows it, a folder
// dialog as long as the user keeps it open.
struct ServerLimits {
  std::size_t maxBody = 1 << 20;  // larger bodies get 413
  // Open connections at once. At the cap a new one takes the place of an idle one, and
  // is refused only when every connection is inside a handler.
  std::size_t maxConnections = 64;
  std::chrono::milliseconds idle{30000};     // a kept-alive connection waits this long
  std::chrono::milliseconds request{30000};  // to receive one request's head and body
  std::chrono::milliseconds write{60000};    // one write waits this long for the client
  std::size_t requestsPerConnection = 1000;
  // After an answer that left a body unread (too large, or refused), what the client
  // still sends is read and dropped up to this much and this long before the
  // connection closes, so that a client that writes its whole body before it reads
  // sees the answer instead of a reset connection.
  std::size_t readOnBytes = std::size_t{32} << 20;
  std::chrono::milliseconds readOnTime{5000};
};

class Server {
 public:
  explicit Server(ServerLimits limits = {});
  // Stops serving first if need be.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Makes the run's secret and opens the listener on 127.0.0.1 with a port chosen by the
  // system; false on failure. Connections that arrive before serve() wait in the
  // listener's queue.
  bool open();
  int port() const;
  // The page address with the secret: "http://127.0.0.1:PORT/?t=SECRET".
  std::string address() const;
  const std::string& secret() const;
  // Serves until stop(); each connection on a thread of its own.
  void serve();
  // Stops accepting, ends every connection and waits until their threads are done (a
  // handler that is still running, such as a folder dialog, is waited for). serve()
  // returns.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The guard, applied before any handler runs and without touching any state: a request
// passes when its Host is this listener's own address (127.0.0.1:PORT or localhost:PORT)
// and, for "/api/...", "/live" and "/play", no browser marks it as coming from another site (an
// Origin other than the page's own, or Sec-Fetch-Site "cross-site" or "same-site").
// `origin` is absent when the request has no Origin header.
bool requestAllowed(const std::string& path, const std::string& host,
                    const std::optional<std::string>& origin, const std::string& fetchSite,
                    int port);

// `csp` (a Content-Security-Policy, maybe empty) with the rule that no other page may
// frame this one, unless it has a framing rule of its own.
std::string withFrameRule(std::string csp);

// A ticket for one picture request ("/live" or "/play" with "k=TICKET") within a minute.
Result<std::string> issueTicket();

// For a handler: whether the client of the request that this thread is serving has
// closed its connection or the connection broke, so that work done only for its answer
// can stop. False outside a request of a Server.
bool clientGone();

}  // namespace tarnovid::app
