// One connection of the loopback server as the HTTP library reads and writes it, with
// the server's own time limits, and the reading of a request body with a size limit.
//
// Thread-safety: a ConnStream belongs to its connection's thread; another thread may
// only shut its socket down (Connections), which ends any wait here.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/net.h"

namespace tarnovid::app {

class ConnStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  // `writeLimit`: how long one write may wait for a client that takes no bytes.
  ConnStream(platform::Socket s, std::chrono::milliseconds writeLimit);

  // A request starts: every read until the next call must be done by `deadline`.
  // Writes have no overall limit (a live picture streams for hours).
  void readBy(Clock::time_point deadline) { deadline_ = deadline; }
  // Bytes of the next request already read from the socket (a client that sends its
  // requests without waiting for the answers).
  bool hasBuffered() const { return pos_ < len_; }

  bool is_readable() const override;
  // The socket takes bytes within the write limit and the client has not gone.
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  using httplib::Stream::write;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  int msLeft() const;

  platform::Socket sock_;
  std::chrono::milliseconds writeLimit_;
  Clock::time_point deadline_ = Clock::time_point::max();
  char buf_[4096];
  std::size_t pos_ = 0, len_ = 0;
};

// What became of a request body.
enum class BodyRead {
  ok,        // read whole (or there was none)
  tooLarge,  // over the limit: not (fully) read
  bad,       // a malformed length or chunk, an unknown transfer coding, or the client
             // stopped sending in time
};

// Reads the body that the request's headers announce into `body`, whatever its content
// type, and leaves the headers saying that no body follows, so the HTTP library never
// reads one itself. Content-Length and chunked bodies are read up to `limit` bytes; a
// request that announces neither has no body (the library would wait for the client to
// close the connection). When the client waits for "100 Continue", it is sent only for
// a body that will be read. After tooLarge or bad the connection cannot carry another
// request.
BodyRead readBody(ConnStream& strm, httplib::Request& req, std::size_t limit, std::string& body);

// Whether the request's headers announce a body (a length above 0, or chunks).
bool hasBody(const httplib::Request& req);

// Leaves the request's headers saying that no body follows and that the client expects
// no "100 Continue", for a request whose body is not read at all.
void dropBody(httplib::Request& req);

}  // namespace tarnovid::app
