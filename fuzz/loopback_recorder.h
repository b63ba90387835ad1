// A recorder on 127.0.0.1 that answers from a script, for the fuzz targets of the NVR
// client: each request gets the next answer (status, headers, body) and the requests are
// kept for the target to look at. The client runs unchanged, over real HTTP through
// libcurl, with its Digest exchange and its reading of the answers; the server frames
// every answer correctly (its own Content-Length), so what is fuzzed is what the client
// makes of the answers, not libcurl's reading of broken HTTP.
//
// One server per process, started at first use; one thread per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sanitizer/lsan_interface.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nvr/nvr.h"

namespace tarnovid::fuzz {

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// An answer written as text: a first line of three digits is the status, and the lines
// after it of the form "Name: value" are headers, up to the first line of another form
// (one empty line there is dropped); the rest is the body. A text whose first line is
// no status is all body, with status 200. Statuses the client must wait beyond (1xx) and
// headers that frame the answer are left out, since the server frames it.
inline Answer answerOf(const std::string& text) {
  Answer a;
  std::size_t at = text.find('\n');
  const std::string first = text.substr(0, at);
  if (first.size() != 3 || first.find_first_not_of("0123456789") != std::string::npos) {
    a.body = text;
    return a;
  }
  a.status = std::atoi(first.c_str());
  if (a.status < 200) a.status = 200;
  std::size_t pos = at == std::string::npos ? text.size() : at + 1;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    const bool header = colon != std::string::npos && colon > 0 &&
                        line.find_first_not_of(
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                            "0123456789-") == colon;
    if (!header) {
      if (line.empty()) pos = end + 1;
      break;
    }
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    std::erase(value, '\r');
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "content-length" && lower != "transfer-encoding" && lower != "connection" &&
        lower != "content-encoding" && lower != "trailer")
      a.headers.emplace_back(name, value);
    pos = end + 1;
  }
  if (pos < text.size()) a.body = text.substr(pos);
  if (a.status == 204 || a.status == 304) a.body.clear();  // such answers have no body
  return a;
}

class LoopbackRecorder {
 public:
  struct Request {
    std::string method, target, authorization, body;
  };

  static LoopbackRecorder& get() {
    static LoopbackRecorder* r = new LoopbackRecorder();  // lives as long as the process
    return *r;
  }

  // The answers for the next requests; after them every request gets `rest`.
  void script(std::vector<Answer> answers, Answer rest) {
    std::lock_guard<std::mutex> lk(mu_);
    answers_ = std::move(answers);
    rest_ = std::move(rest);
    next_ = 0;
    requests_.clear();
  }
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lk(mu_);
    return requests_;
  }
  std::size_t answered() {
    std::lock_guard<std::mutex> lk(mu_);
    return next_;
  }
  int port() const { return port_; }

 private:
  LoopbackRecorder() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listen_, 64) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
    std::thread([this] {
      for (;;) {
        int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) std::thread([this, fd] { serve(fd); }).detach();
      }
    }).detach();
  }

  static bool sendAll(int fd, const std::string& s) {
    for (std::size_t at = 0; at < s.size();) {
      ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The header value of `name` (any case) in a request head, or "".
  static std::string headerOf(const std::string& head, const std::string& name) {
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
      const std::size_t end = head.find("\r\n", pos + 2);
      const std::string line = head.substr(pos + 2, end - pos - 2);
      const std::size_t colon = line.find(':');
      if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        return line.substr(v);
      }
      pos = end;
    }
    return {};
  }

  void serve(int fd) {
    // The server's own buffers are no finding: a connection that outlives an input holds
    // them while libFuzzer looks for leaks after it.
    __lsan_disable();
    std::string in;
    char buf[16384];
    for (;;) {
      std::size_t headEnd;
      while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return (void)close(fd);
        in.append(buf, static_cast<std::size_t>(n));
      }
      const std::string head = in.substr(0, headEnd);
      const std::size_t length =
          std::strtoul(headerOf(head, "Content-Length").c_str(), nullptr, 10);
      while (in.size() < headEnd + 4 + length) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return (void)close(fd);
        in.append(buf, static_cast<std::size_t>(n));
      }
      Request req;
      const std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      req.method = head.substr(0, sp1);
      req.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      req.authorization = headerOf(head, "Authorization");
      req.body = in.substr(headEnd + 4, length);
      in.erase(0, headEnd + 4 + length);

      Answer a;
      {
        std::lock_guard<std::mutex> lk(mu_);
        requests_.push_back(std::move(req));
        a = next_ < answers_.size() ? answers_[next_++] : rest_;
      }
      std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\n";
      for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
      out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
      if (!sendAll(fd, out)) return (void)close(fd);
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::vector<Answer> answers_;
  Answer rest_;
  std::size_t next_ = 0;
  std::vector<Request> requests_;
};

// One connection record to the loopback recorder for the whole run, as the program keeps
// one per slot (its kept-alive connections are reused from input to input).
inline Nvr& loopbackNvr() {
  static std::shared_ptr<Nvr> nvr =
      newNvr("127.0.0.1", std::to_string(LoopbackRecorder::get().port()), "admin", "parola", false,
             http::ClientOptions{std::chrono::seconds(5)});
  return *nvr;
}

}  // namespace tarnovid::fuzz
