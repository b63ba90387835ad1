// Real parts for the live-view tests: the RTSP test server on 127.0.0.1:554 (each test
// runs in a network namespace of its own, see tests/netns), a silent listener on the
// same port, a raw HTTP client that reads a chunked multipart stream as it arrives, and
// a look at this process's FFmpeg children.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace tarnovid::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls `cond` every 20 ms until it holds or `limit` has passed.
inline bool eventually(const std::function<bool()>& cond, Clock::duration limit = 10s) {
  auto until = Clock::now() + limit;
  while (!cond()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Whether process `pid` still runs (a zombie does not).
inline bool running(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The ids of the children of process `parent` (this one by default) whose program is
// ffmpeg and that have not ended (a zombie counts as ended).
inline std::vector<int> ffmpegChildren(int parent = getpid()) {
  std::vector<int> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    int pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    // pid (comm) state ppid ...
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    char state = close + 2 < line.size() ? line[close + 2] : '?';
    int ppid = atoi(line.c_str() + close + 4);
    if (ppid == parent && comm == "ffmpeg" && state != 'Z') out.push_back(pid);
  }
  closedir(d);
  return out;
}

inline bool portAccepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// The RTSP test server (tests/rtsp_server) on 127.0.0.1:554 for one user, from start to
// the end of the scope; stopped by its process id.
class RtspSource {
 public:
  RtspSource(const std::string& user, const std::string& pass) {
    const std::string exe = TARNOVID_BINARY_DIR "/tests/rtsp_server/tv_rtsp_server";
    auto c = platform::Child::start(exe, {"--user", user, "--pass", pass}, platform::Output::pipe);
    if (!c) {
      ADD_FAILURE() << "cannot start the RTSP test server: " << c.error();
      return;
    }
    child_ = *c;
    // It prints "listening ..." once the port is open, and ends at once when it cannot
    // bind (port taken by something else, or no right to bind a port below 1024).
    char buf[256];
    long n = child_->waitReadable(std::chrono::seconds(250)) ? child_->read(buf, sizeof buf) : -1;
    ready_ = n > 0 && std::string(buf, n).rfind("listening", 0) == 0 && portAccepts(554);
    if (!ready_)
      ADD_FAILURE() << "the RTSP test server could not listen on 127.0.0.1:554 (port held by "
                       "another program, or the test not run through tests/netns?)";
  }
  ~RtspSource() {
    if (!child_) return;
    child_->kill();
    (void)child_->wait();
  }
  bool ready() const { return ready_; }

 private:
  std::shared_ptr<platform::Child> child_;
  bool ready_ = false;
};

// A listener on 127.0.0.1:554 that accepts connections and never answers, so FFmpeg
// waits on it without writing a byte.
class SilentRtsp {
 public:
  SilentRtsp() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(554);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ready_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0;
    if (!ready_) ADD_FAILURE() << "cannot listen on 127.0.0.1:554";
  }
  ~SilentRtsp() { close(fd_); }
  bool ready() const { return ready_; }

 private:
  int fd_ = -1;
  bool ready_ = false;
};

// One HTTP/1.1 GET on its own connection to 127.0.0.1:port, carrying `secret` in the
// X-Tarnovid-Token header (none when empty), read by hand so that the test sees the
// chunks as they come and decides when the connection closes.
class StreamClient {
 public:
  StreamClient(int port, const std::string& secret, const std::string& target) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nAccept: image/*\r\n";
    if (!secret.empty()) req += "X-Tarnovid-Token: " + secret + "\r\n";
    req += "\r\n";
    if (send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return;
    readHead();
  }
  ~StreamClient() { disconnect(); }
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;
  void disconnect() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // the decoded chunks so far
  bool ended = false;                          // the last chunk arrived

  // Reads chunks until `enough` holds for the body, the stream ends or `limit` passes.
  bool readUntil(const std::function<bool(const std::string&)>& enough,
                 Clock::duration limit = 20s) {
    auto until = Clock::now() + limit;
    while (!enough(body)) {
      if (ended) return false;
      if (!decodeChunks() && !fill(until)) return false;
    }
    return true;
  }
  // Reads to the end of the stream (bounded).
  bool readToEnd(Clock::duration limit = 20s) {
    readUntil([&](const std::string&) { return ended; }, limit);
    return ended;
  }

 private:
  bool fill(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    raw_.append(buf, n);
    return true;
  }
  void readHead() {
    auto until = Clock::now() + 20s;
    std::size_t end;
    while ((end = raw_.find("\r\n\r\n")) == std::string::npos)
      if (!fill(until)) return;
    std::string head = raw_.substr(0, end);
    raw_.erase(0, end + 4);
    status = atoi(head.c_str() + head.find(' ') + 1);
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
      std::size_t next = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, next == std::string::npos ? next : next - at - 2);
      auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& ch : name) ch = static_cast<char>(tolower(ch));
      headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      at = next;
    }
    chunked_ = headers["transfer-encoding"] == "chunked";
    if (!chunked_) {
      std::size_t len = atol(headers["content-length"].c_str());
      while (raw_.size() < len)
        if (!fill(until)) break;
      body = raw_.substr(0, len);
      ended = true;
    }
  }
  // Moves every complete chunk from raw_ to body; false when none was complete.
  bool decodeChunks() {
    bool any = false;
    for (;;) {
      std::size_t eol = raw_.find("\r\n");
      if (eol == std::string::npos) return any;
      std::size_t len = std::stoul(raw_.substr(0, eol), nullptr, 16);
      if (raw_.size() < eol + 2 + len + 2) return any;
      body.append(raw_, eol + 2, len);
      raw_.erase(0, eol + 2 + len + 2);
      any = true;
      if (len == 0) {
        ended = true;
        return true;
      }
    }
  }

  int fd_ = -1;
  bool chunked_ = false;
  std::string raw_;
};

// One part of a multipart JPEG stream with the boundary "nvrframe".
struct Part {
  std::string contentType;
  std::string data;
};

// The complete parts at the start of `body`; FFmpeg writes each as the boundary line,
// Content-type and Content-length headers, a blank line, the picture and a line end.
inline std::vector<Part> parseParts(const std::string& body) {
  std::vector<Part> parts;
  std::size_t at = 0;
  for (;;) {
    if (body.compare(at, 12, "--nvrframe\r\n") != 0) return parts;
    std::size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) return parts;
    std::string head = body.substr(at, headEnd - at);
    auto field = [&](const std::string& name) {
      std::size_t p = head.find(name + ": ");
      if (p == std::string::npos) return std::string();
      p += name.size() + 2;
      return head.substr(p, head.find("\r\n", p) - p);
    };
    std::size_t len = atol(field("Content-length").c_str());
    std::size_t dataAt = headEnd + 4;
    if (len == 0 || body.size() < dataAt + len + 2) return parts;
    parts.push_back({field("Content-type"), body.substr(dataAt, len)});
    at = dataAt + len + 2;
  }
}

// The width in a JPEG's baseline frame header (SOF0), or -1.
inline int jpegWidth(const std::string& j) {
  if (j.size() < 4 || static_cast<unsigned char>(j[0]) != 0xFF ||
      static_cast<unsigned char>(j[1]) != 0xD8)
    return -1;
  std::size_t at = 2;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(j[i]); };
  while (at + 4 <= j.size() && byte(at) == 0xFF) {
    unsigned marker = byte(at + 1);
    std::size_t len = byte(at + 2) << 8 | byte(at + 3);
    if (marker == 0xC0 && at + 9 <= j.size()) return byte(at + 7) << 8 | byte(at + 8);
    if (marker == 0xDA) return -1;  // image data before any frame header
    at += 2 + len;
  }
  return -1;
}

}  // namespace tarnovid::testing
