/*
 * Reads a request's body off a socket under a deadline and a size limit, in place of the HTTP
 * library. readBody picks the chunked or the fixed-length path from the headers, both pull bytes
 * through ConnStream::read, and dropBody then rewrites the headers. ConnStream keeps bytes
 * received beyond what was asked for in buf_, so a following request that arrived early is not
 * lost. Reads share the one deadline set by readBy, while each write gets writeLimit_ anew.
 */
#include "app/http_io.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "util/ascii.h"

namespace tarnovid::app {
namespace {

constexpr std::size_t kMaxLine = 8192;  // a chunk-size or trailer line
constexpr int kMaxTrailerLines = 100;
constexpr std::size_t kMaxLengthDigits = 18;  // keeps the value far from overflowing

// One line without its CR LF; false when the stream ends or the line is too long.
bool readLine(ConnStream& strm, std::string& line) {
  line.clear();
  char c;
  while (strm.read(&c, 1) == 1) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // A CR counts too: the 8193rd byte without a line feed fails the line, so a peer cannot grow
    // it without end.
    if (line.size() >= kMaxLine) return false;
    line += c;
  }
  return false;
}

bool readExactly(ConnStream& strm, std::size_t n, std::string& out) {
  char buf[16384];
  while (n > 0) {
    // Asks for no more than the body still lacks, so the next request's bytes stay in the stream.
    ssize_t got = strm.read(buf, std::min(n, sizeof buf));
    if (got <= 0) return false;
    out.append(buf, static_cast<std::size_t>(got));
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// A Content-Length value: decimal digits only (no sign, no blanks inside).
bool parseLength(std::string_view s, std::size_t& n) {
  s = ascii::trimBlanks(s);
  if (s.empty() || s.size() > kMaxLengthDigits) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

void sendContinue(ConnStream& strm, const httplib::Request& req) {
  if (ascii::iequals(ascii::trimBlanks(req.get_header_value("Expect")), "100-continue"))
    strm.write("HTTP/1.1 100 Continue\r\n\r\n");
}

BodyRead readChunked(ConnStream& strm, std::size_t limit, std::string& body) {
  std::string line;
  for (;;) {
    if (!readLine(strm, line)) return BodyRead::bad;
    // A chunk extension after ';' is ignored: "1a;x=y" gives "1a", 26 bytes. Without a ';' the
    // whole line is kept.
    std::string_view digits = ascii::trimBlanks(std::string_view(line).substr(0, line.find(';')));
    if (digits.empty()) return BodyRead::bad;
    std::size_t size = 0;
    for (char c : digits) {
      int d = ascii::hexDigit(c);
      if (d < 0) return BodyRead::bad;
      // Checked before each further digit so that size cannot wrap round: with a limit of 1000,
      // "fffff" grows to 15, 255, 4095 and is refused at the fourth digit.
      if (size > limit) return BodyRead::tooLarge;
      size = size * 16 + static_cast<std::size_t>(d);
    }
    if (size == 0) break;
    // body never exceeds limit here, so the subtraction cannot wrap below zero.
    if (size > limit - body.size()) return BodyRead::tooLarge;
    if (!readExactly(strm, size, body)) return BodyRead::bad;
    // The chunk's data must be followed directly by a line end; anything else means that size and
    // data disagree.
    if (!readLine(strm, line) || !line.empty()) return BodyRead::bad;
  }
  // Trailer lines are read and thrown away up to the empty line that ends the body, which leaves
  // the stream at the next request.
  for (int i = 0; i < kMaxTrailerLines; ++i) {
    if (!readLine(strm, line)) return BodyRead::bad;
    if (line.empty()) return BodyRead::ok;
  }
  return BodyRead::bad;
}

}  // namespace

ConnStream::ConnStream(platform::Socket s, std::chrono::milliseconds writeLimit)
    : sock_(s), writeLimit_(writeLimit) {}

// Milliseconds until the deadline: -1 when none is set, 0 once it has passed or less than one is
// left.
int ConnStream::msLeft() const {
  if (deadline_ == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool ConnStream::is_readable() const {
  return hasBuffered() || platform::waitReadable(sock_, msLeft()) == platform::Wait::ready;
}

bool ConnStream::is_writable() const {
  return platform::waitWritable(sock_, static_cast<int>(writeLimit_.count())) ==
             platform::Wait::ready &&
         !platform::peerClosed(sock_);
}

ssize_t ConnStream::read(char* ptr, size_t size) {
  // Buffered bytes are handed out even after the deadline, as they need no waiting.
  if (hasBuffered()) {
    std::size_t n = std::min(size, len_ - pos_);
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  const int ms = msLeft();
  if (ms == 0 || platform::waitReadable(sock_, ms) != platform::Wait::ready) return -1;
  // A read at least as big as buf_ goes straight into the caller's memory, which saves a copy. A
  // smaller one fills buf_ first and is then served from it, so the single bytes readLine asks for
  // do not cost a receive each.
  if (size >= sizeof buf_) return platform::receiveSome(sock_, ptr, size);
  long got = platform::receiveSome(sock_, buf_, sizeof buf_);
  if (got <= 0) return got;
  pos_ = 0;
  len_ = static_cast<std::size_t>(got);
  return read(ptr, size);
}

ssize_t ConnStream::write(const char* ptr, size_t size) {
  if (platform::waitWritable(sock_, static_cast<int>(writeLimit_.count())) != platform::Wait::ready)
    return -1;
  return platform::sendSome(sock_, ptr, size);
}

void ConnStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  platform::endpoint(sock_, platform::Side::peer, ip, port);
}

void ConnStream::get_local_ip_and_port(std::string& ip, int& port) const {
  platform::endpoint(sock_, platform::Side::own, ip, port);
}

bool hasBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  if (!req.has_header("Content-Length")) return false;
  std::size_t n = 0;
  // A length that does not parse counts as a body: "abc" gives true, "0" false.
  return !parseLength(req.get_header_value("Content-Length"), n) || n > 0;
}

void dropBody(httplib::Request& req) {
  // erase removes every header of that name, so duplicates go too.
  req.headers.erase("Transfer-Encoding");
  req.headers.erase("Content-Length");
  req.headers.erase("Expect");
  req.headers.emplace("Content-Length", "0");
}

BodyRead readBody(ConnStream& strm, httplib::Request& req, std::size_t limit, std::string& body) {
  body.clear();
  BodyRead result = BodyRead::ok;
  if (req.has_header("Transfer-Encoding")) {
    if (req.get_header_value_count("Transfer-Encoding") != 1 ||
        !ascii::iequals(ascii::trimBlanks(req.get_header_value("Transfer-Encoding")), "chunked")) {
      result = BodyRead::bad;
    } else {
      sendContinue(strm, req);
      result = readChunked(strm, limit, body);
    }
  } else if (req.has_header("Content-Length")) {
    std::size_t n = 0;
    if (req.get_header_value_count("Content-Length") != 1 ||
        !parseLength(req.get_header_value("Content-Length"), n)) {
      result = BodyRead::bad;
    } else if (n > limit) {
      // Decided from the header alone, before any of the body is read; a length equal to the limit
      // still passes.
      result = BodyRead::tooLarge;
    } else if (n > 0) {
      sendContinue(strm, req);
      if (!readExactly(strm, n, body)) result = BodyRead::bad;
    }
  }
  // Drops the part that arrived before the failure, so the caller never sees half a body.
  if (result != BodyRead::ok) body.clear();
  dropBody(req);
  return result;
}

}  // namespace tarnovid::app
