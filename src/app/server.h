// The loopback HTTP server: the listener, the route table, the guard that keeps other
// sites and other host names away from the API, and the per-run secret (app/secret.h)
// that keeps other local programs away.
#pragma once

#include <memory>
#include <string>

namespace tarnovid::app {

class Server {
 public:
  Server();
  ~Server();
  // Makes the run's secret and opens the listener on 127.0.0.1 with a port chosen by the
  // system; false on failure. Connections that arrive before serve() wait in the
  // listener's queue.
  bool open();
  int port() const;
  // The page address with the secret: "http://127.0.0.1:PORT/?t=SECRET".
  std::string address() const;
  const std::string& secret() const;
  // Serves until stop(); each connection on a thread of its own, without time-outs.
  void serve();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The guard, applied before any handler runs and without touching any state: a request
// passes when its Host is this listener's own address (127.0.0.1:PORT or localhost:PORT)
// and, for "/api/..." and "/live", no browser marks it as coming from another site (an
// Origin other than the page's own, or Sec-Fetch-Site "cross-site" or "same-site").
bool requestAllowed(const std::string& path, const std::string& host, const std::string& origin,
                    bool hasOrigin, const std::string& fetchSite, int port);

}  // namespace tarnovid::app
