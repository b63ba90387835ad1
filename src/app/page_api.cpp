#include <chrono>
#include <string_view>

#include "app/handlers.h"
#include "app/state.h"

extern const unsigned char kPageData[];
extern const std::size_t kPageData_size;

namespace tarnovid::app {

// Every load of the page, and every request for a path no other route takes (a
// favicon, say), counts as a sign of life like a ping.
void handlePage(const httplib::Request&, httplib::Response& res) {
  markAlive(std::chrono::steady_clock::now());
  res.status = 200;
  res.set_content(reinterpret_cast<const char*>(kPageData), kPageData_size,
                  "text/html; charset=utf-8");
}

}  // namespace tarnovid::app
