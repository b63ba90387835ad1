#include <chrono>
#include <string_view>

#include "app/handlers.h"
#include "app/page_files.h"
#include "app/state.h"

namespace tarnovid::app {
namespace {

// The page runs only its own files: no inline script or style, nothing from elsewhere,
// pictures and requests to this program only, and never inside another site's frame.
constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace

// The page's files by path; every other path no route takes (a favicon, say) gets the
// page. Every answer counts as a sign of life like a ping.
void handlePage(const httplib::Request& req, httplib::Response& res) {
  markAlive(std::chrono::steady_clock::now());
  const PageFile* f = pageFile(req.path);
  if (!f) f = pageFile("/");
  res.status = 200;
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-cache");
  res.set_content(reinterpret_cast<const char*>(f->data), f->size, f->type);
}

}  // namespace tarnovid::app
