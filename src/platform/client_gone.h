// Whether the client of a request that this program's local server is serving has gone
// away (closed the page, or the browser gave up the request), so that work done only
// for its answer can stop.
//
// Thread-safety: a ClientWatch is used by the thread that serves its request.
#pragma once

namespace tarnovid::platform {

// Watches one accepted TCP connection of this process, named by its two port numbers
// as the HTTP server reports them for a request (its own port and the client's). It
// must not outlive the request: the server closes the connection after the answer.
class ClientWatch {
 public:
  ClientWatch(int localPort, int remotePort);
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;

  // True once the client has closed the connection or it broke. False while it is
  // open, and always when the connection could not be found.
  bool gone() const;

 private:
  int socket_ = -1;
};

}  // namespace tarnovid::platform
