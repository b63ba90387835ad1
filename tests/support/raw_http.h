// A TCP connection to the server under test driven byte by byte, for requests that no
// HTTP client library sends (no length, a stalled head, a flood of idle connections) and
// for seeing when the server closes the connection.
#pragma once

#include <chrono>
#include <string>

namespace tarnovid::testing {

class RawConnection {
 public:
  // Connects to 127.0.0.1:port; connected() tells whether it worked.
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all of `bytes`; false once the server takes no more (it closed the connection).
  bool send(const std::string& bytes);
  // Reads one answer: its head and a body of the length it announces (or, without a
  // length, up to the end of the connection). Empty when none came within `limit`.
  std::string readAnswer(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Whether the server closes the connection within `limit` (whatever it sends first is
  // read and dropped).
  bool closedWithin(std::chrono::milliseconds limit);

 private:
  // Reads what arrives within the time left; false at the end of the connection or when
  // the time is up.
  bool fill(std::chrono::steady_clock::time_point until);

  int fd_ = -1;
  bool eof_ = false;
  std::string in_;
};

// The HTTP status of an answer read by readAnswer, or 0.
int statusOf(const std::string& answer);
// The body of such an answer.
std::string bodyOf(const std::string& answer);

// Asks `GET /api/progress` (with the header lines `head`, each ending in CRLF) on a new
// connection each time until the server answers 200 or `limit` has passed; the status of
// the last answer (0 when none came). Tells whether the server still serves while an
// earlier request of a page that went away is pending.
int progressStatusWithin(int port, const std::string& head, std::chrono::milliseconds limit);

}  // namespace tarnovid::testing
