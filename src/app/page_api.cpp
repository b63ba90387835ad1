// The page's files, and the tickets its pictures use in place of the secret.
#include <chrono>
#include <string_view>

#include "app/handlers.h"
#include "app/json_out.h"
#include "app/page_files.h"
#include "app/server.h"
#include "app/state.h"
#include "util/json_writer.h"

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
void handlePage(const Request& req, Reply& res) {
  markAlive(std::chrono::steady_clock::now());
  const PageFile* f = pageFile(req.path);
  if (!f) f = pageFile("/");
  res.status = 200;
  res.setHeader("Content-Security-Policy", kPagePolicy);
  res.content(std::string(reinterpret_cast<const char*>(f->data), f->size), f->type);
}

// {"ticket":"HEX"}: good for one "/live" or "/play" request within a minute.
void handleTicket(const Request&, Reply& res) {
  auto t = issueTicket();
  if (!t) return jsonOut(res, Err(t.error()));
  JsonWriter w;
  w.beginObject().key("ticket").str(*t).endObject();
  jsonOut(res, w.text());
}

}  // namespace tarnovid::app
