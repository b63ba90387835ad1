#include "platform/shell.h"

#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"

namespace tarnovid::platform {
namespace {

std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Forwards at once, by script and by the refresh rule, and sends no referrer.
std::string forwardingPage(const std::string& url) {
  const std::string u = htmlEscape(url);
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

}  // namespace

std::string openBrowserPrivately(const std::string& url) {
  const std::string dir = privateRunDir();
  if (dir.empty()) return {};
  auto f = createTemp(dir, "tarnovid-", ".html", Perm::privateFile);
  if (!f) return {};
  const std::string path = f->path();
  const std::string page = forwardingPage(url);
  if (!f->write(page.data(), page.size()) || !f->close()) {
    (void)removeFile(path);
    return {};
  }
  openBrowser(path);
  return path;
}

}  // namespace tarnovid::platform
