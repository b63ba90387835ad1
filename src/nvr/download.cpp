// Nvr::Download: one recording streamed from the recorder into the caller's writer.
//
// The whole transfer goes through one 256 KiB buffer: the recording never sits in memory,
// and every block is handed on as soon as the network delivers it. A transfer that fails
// is not retried or resumed; the caller discards what the writer holds.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "nvr/isapi.h"
#include "nvr/nvr.h"
#include "util/utf8.h"

namespace tarnovid {
namespace {

constexpr std::size_t kBlock = 256 * 1024;
constexpr const char* kDownloadPath = "/ISAPI/ContentMgmt/download";

// Appends s as XML character data. Controls other than tab, line feed and carriage
// return, the non-characters U+FFFE and U+FFFF and every byte that is not valid UTF-8
// cannot stand in an XML 1.0 document, so they become U+FFFD; tab, line feed and
// carriage return are written as character references so that the recorder's parser
// keeps them instead of normalising them away.
void appendXmlText(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    char32_t c = utf8::decode(s, i, len);
    switch (c) {
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        if (c == utf8::kBad || c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
          out += "\xEF\xBF\xBD";
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
}

std::string downloadBody(const std::string& playbackURI) {
  std::string b = R"(<?xml version="1.0" encoding="utf-8"?><downloadRequest version="1.0" xmlns=")";
  b += isapi::kNamespace;
  b += R"("><playbackURI>)";
  appendXmlText(b, playbackURI);
  b += "</playbackURI></downloadRequest>";
  return b;
}

std::string httpStatusError(int status) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "HTTP %d", status);
  return buf;
}

}  // namespace

Status Nvr::Download(const std::string& playbackURI,
                     const std::function<Status(const char*, std::size_t)>& write,
                     const std::function<void(std::int64_t)>& progress,
                     const std::function<bool()>& stop) {
  auto sent = Do("POST", kDownloadPath, downloadBody(playbackURI), stop);
  if (!sent) return sent;
  // Owning the response closes its body on every return below.
  std::unique_ptr<HttpResponse> resp = std::move(*sent);
  if (resp->status != 200) return Err(httpStatusError(resp->status));

  std::unique_ptr<char[]> buf(new char[kBlock]);
  std::int64_t total = 0;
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
    if (r.eof) return {};
    if (!r.error.empty()) return Err(r.error);
  }
}

}  // namespace tarnovid
