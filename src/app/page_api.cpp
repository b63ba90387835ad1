// The page itself, and the tickets its pictures use in place of the secret.
#include <chrono>
#include <string_view>

#include "app/handlers.h"
#include "app/json_out.h"
#include "app/server.h"
#include "app/state.h"
#include "util/json_writer.h"

extern const unsigned char kPageData[];
extern const std::size_t kPageData_size;

namespace tarnovid::app {

// Every load of the page, and every request for a path no other route takes (a
// favicon, say), counts as a sign of life like a ping.
void handlePage(const Request&, Reply& res) {
  markAlive(std::chrono::steady_clock::now());
  res.status = 200;
  res.content(std::string(reinterpret_cast<const char*>(kPageData), kPageData_size),
              "text/html; charset=utf-8");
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
