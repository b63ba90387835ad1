// Nvr::Download: one recording streamed from the recorder into the caller's writer.
//
// The whole transfer goes through one 256 KiB buffer: the recording never sits in memory,
// and every block is handed on as soon as the network delivers it. One call is one
// attempt: the caller (job/fetch.cpp) decides whether to try again, and asks for the rest
// of what it holds with a Range request; a recorder that answers 206 from that byte on
// continues the file, one that answers 200 starts it over. A complete body must have the
// length the recorder announced (Content-Length, or the whole length of Content-Range).
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "nvr/isapi.h"
#include "nvr/nvr.h"
#include "util/ascii.h"
#include "util/xml_text.h"

namespace tarnovid {
namespace {

constexpr std::size_t kBlock = 256 * 1024;
constexpr const char* kDownloadPath = "/ISAPI/ContentMgmt/download";

std::string downloadBody(const std::string& playbackURI) {
  std::string b = R"(<?xml version="1.0" encoding="utf-8"?><downloadRequest version="1.0" xmlns=")";
  b += isapi::kNamespace;
  b += R"("><playbackURI>)";
  appendXmlText(b, playbackURI);
  b += "</playbackURI></downloadRequest>";
  return b;
}

// The value of header `name` (any case) as a whole non-negative number, or -1.
std::int64_t headerNumber(const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (!ascii::iequals(k, name)) continue;
    std::string_view t = ascii::trimBlanks(v);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size() || n < 0) return -1;
    return n;
  }
  return -1;
}

// "Content-Range: bytes FIRST-LAST/TOTAL": TOTAL (-1 when "*" or unreadable), FIRST into
// `first` (-1 when unreadable).
std::int64_t contentRange(const std::vector<std::pair<std::string, std::string>>& headers,
                          std::int64_t& first) {
  first = -1;
  for (const auto& [k, v] : headers) {
    if (!ascii::iequals(k, "Content-Range")) continue;
    std::string_view t = ascii::trimBlanks(v);
    if (!t.starts_with("bytes ")) return -1;
    t.remove_prefix(6);
    std::int64_t a = 0, total = -1;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), a);
    if (ec != std::errc() || p == t.data() + t.size() || *p != '-') return -1;
    first = a;
    std::size_t slash = t.find('/');
    if (slash == std::string_view::npos) return -1;
    std::string_view tail = t.substr(slash + 1);
    auto [q, ec2] = std::from_chars(tail.data(), tail.data() + tail.size(), total);
    if (ec2 != std::errc() || q != tail.data() + tail.size()) return -1;
    return total;
  }
  return -1;
}

std::string httpStatusError(int status) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "HTTP %d", status);
  return buf;
}

}  // namespace

Status Nvr::download(const std::string& playbackURI,
                     const std::function<Status(const char*, std::size_t)>& write,
                     const std::function<void(std::int64_t)>& progress,
                     const std::function<bool()>& stop, DownloadAttempt* attempt) {
  DownloadAttempt none;
  DownloadAttempt& a = attempt ? *attempt : none;
  a.total = -1;
  a.broke = false;
  std::vector<std::string> headers;
  if (a.from > 0) headers.push_back("Range: bytes=" + std::to_string(a.from) + "-");
  auto sent = request("POST", kDownloadPath, downloadBody(playbackURI), stop, headers);
  if (!sent) {
    a.broke = !sent.isStopped();
    return sent;
  }
  // Owning the response closes its body on every return below.
  std::unique_ptr<HttpResponse> resp = std::move(*sent);
  const std::int64_t length = headerNumber(resp->headers, "Content-Length");
  if (resp->status == 206 && a.from > 0) {
    std::int64_t first = -1;
    a.total = contentRange(resp->headers, first);
    // Bytes from anywhere but where ours end would not join up.
    if (first != a.from) {
      a.broke = true;
      return Err("NVR-ul a trimis alta parte a inregistrarii decat cea ceruta");
    }
  } else if (resp->status == 200) {
    if (a.from > 0) {
      if (a.rewind) {
        Status r = a.rewind();
        if (!r) return r;
      }
      a.from = 0;
    }
    a.total = length;
  } else {
    // A recorder that is busy answers 503 for a while; the rest will not change.
    a.broke = resp->status == 503;
    return Err(httpStatusError(resp->status));
  }

  std::unique_ptr<char[]> buf(new char[kBlock]);
  std::int64_t total = a.from;
  for (;;) {
    // Asked between reads; a read returns within a fraction of a second even when the
    // recorder has stopped sending, so a stop is seen at once.
    if (stop()) return Err::stopped();
    HttpResponse::Read r = resp->read(buf.get(), kBlock);
    if (r.bytes > 0) {
      Status w = write(buf.get(), r.bytes);
      if (!w) return w;
      total += static_cast<std::int64_t>(r.bytes);
      progress(total);
    }
    if (r.eof) break;
    if (!r.error.empty()) {
      a.broke = true;
      return Err(r.error);
    }
  }
  // The client already refuses a body shorter than its Content-Length; this also holds
  // a resumed body to the recording's whole length.
  if (a.total >= 0 && total != a.total) {
    a.broke = total < a.total;
    return Err("transfer incomplet: " + std::to_string(total) + " din " + std::to_string(a.total) +
               " octeti");
  }
  return {};
}

}  // namespace tarnovid
