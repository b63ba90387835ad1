// The progress endpoints: /api/progress answers the board, /api/stop asks the job to end.
#include <cstddef>
#include <limits>
#include <string>

#include "app/handlers.h"
#include "app/json_out.h"
#include "app/state.h"

namespace tarnovid::app {
namespace {

// The value of "since" as a count of lines: digits only; anything else counts as 0, and
// a count too large for the type as the largest (both answer the whole log).
std::size_t linesHeld(const std::string& text) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    std::size_t d = static_cast<std::size_t>(c - '0');
    if (n > (kMax - d) / 10) return kMax;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

// Without a query: the whole board, as it always was. With since=N (the lines the page
// already has): only the newer lines, their position and the transfers in progress, so
// that a poll stays small however long the log grows.
void handleProgress(const Request& req, Reply& res) {
  JsonWriter w;
  if (req.hasParam("since")) {
    writeJson(w, boardSince(linesHeld(req.param("since"))));
  } else {
    writeJson(w, boardSnapshot());  // copied under the lock, written without it
  }
  jsonOut(res, w.text());
}

void handleStop(const Request&, Reply& res) {
  requestStop();
  jsonOk(res);
}

}  // namespace tarnovid::app
