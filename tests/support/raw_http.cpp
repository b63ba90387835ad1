/*
 * Speaks HTTP over a plain loopback socket, with deadlines on the reading side. fill() is the one
 * place that receives: it appends to a buffer, from which readAnswer cuts one answer at a time and
 * which closedWithin empties. Once the end of the connection is seen it is remembered, and later
 * reads fail at once.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "util/ascii.h"

namespace tarnovid::testing {

using Clock = std::chrono::steady_clock;

RawConnection::RawConnection(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    // The descriptor is kept only after a successful connect, so a negative fd_ means not
    // connected in every method.
    fd_ = fd;
  } else if (fd >= 0) {
    close(fd);
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    // Without MSG_NOSIGNAL a write to a closed connection would raise SIGPIPE and end the test
    // program. The kernel may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

bool RawConnection::fill(Clock::time_point until) {
  if (fd_ < 0 || eof_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[65536];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  // A reset counts as the end of the connection just as an orderly close does; a timeout above
  // leaves eof_ unset.
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  in_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::string RawConnection::readAnswer(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  std::size_t headEnd;
  // Bytes left from an earlier read are searched first, so two answers that arrived together are
  // returned by two calls.
  while ((headEnd = in_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(until)) return "";
  headEnd += 4;
  const std::string head = ascii::lower(in_.substr(0, headEnd));
  std::size_t at = head.find("\r\ncontent-length:");
  std::size_t total = std::string::npos;
  // 17 is the length of the searched text with its CRLF and colon. A 38-byte head announcing 5
  // bytes gives a total of 43.
  if (at != std::string::npos) total = headEnd + std::strtoul(head.c_str() + at + 17, nullptr, 10);
  if (head.rfind("http/1.1 1", 0) == 0) total = headEnd;  // an interim answer has no body
  while (in_.size() < total && fill(until)) {
  }
  // When time runs out within the body, the part that came is returned; bytes beyond the announced
  // length stay for the next call.
  std::size_t take = total == std::string::npos ? in_.size() : std::min(total, in_.size());
  std::string answer = in_.substr(0, take);
  in_.erase(0, take);
  return answer;
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (fill(until)) in_.clear();
  return eof_;
}

int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::atoi(answer.c_str() + 9);
}

std::string bodyOf(const std::string& answer) {
  std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

int progressStatusWithin(int port, const std::string& head, std::chrono::milliseconds limit) {
  int status = 0;
  const auto until = Clock::now() + limit;
  while (status != 200 && Clock::now() < until) {
    RawConnection next(port);
    next.send("GET /api/progress HTTP/1.1\r\n" + head + "\r\n");
    // The last try may wait its full 2 s, so the call can outlast `limit` by about that much.
    status = statusOf(next.readAnswer(std::chrono::seconds(2)));
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

}  // namespace tarnovid::testing
