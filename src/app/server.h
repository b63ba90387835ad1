// The loopback HTTP server: the listener, the route table and the guard that keeps other
// sites and other host names away from the API.
#pragma once

#include <memory>
#include <string>

namespace tarnovid::app {

class Server {
 public:
  Server();
  ~Server();
  // Opens the listener on 127.0.0.1 with a port chosen by the system; false on failure.
  // Connections that arrive before serve() wait in the listener's queue.
  bool open();
  int port() const;
  // "http://127.0.0.1:PORT/"
  std::string address() const;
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
