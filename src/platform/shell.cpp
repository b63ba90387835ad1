#include "platform/shell.h"

#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"
#include "util/xml_text.h"

namespace tarnovid::platform {
namespace {

// Forwards at once, by script and by the refresh rule, and sends no referrer.
std::string forwardingPage(const std::string& url) {
  std::string u;
  appendXmlText(u, url);
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         u +
         "\">"
         "<title>Tarnovid</title></head><body>"
         "<a href=\"" +
         u +
         "\">Tarnovid</a>"
         "<script>location.replace(document.querySelector('a').href)</script>"
         "</body></html>\n";
}

// "file:///..." for an absolute path ("/run/..." or "C:\\..."), every byte but the
// plain ones percent-encoded: browsers and openers take it the same everywhere, also
// for a user folder with spaces or letters beyond ASCII.
std::string fileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = path.empty() || path[0] != '/' ? "file:///" : "file://";
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += '/';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '/' || c == ':' || c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string openBrowserPrivately(const std::string& url) {
  const std::string dir = privateRunDir();
  if (dir.empty()) return {};
  auto f = createTemp(dir, "tarnovid-", ".html", Perm::privateFile);
  if (!f) return {};
  std::string path = f->path();
  const std::string page = forwardingPage(url);
  if (!f->write(page.data(), page.size()) || !f->close()) {
    (void)removeFile(path);
    return {};
  }
  openBrowser(fileUrl(path));
  return path;
}

}  // namespace tarnovid::platform
