#include "app/handlers.h"
#include "app/json_out.h"
#include "app/state.h"

namespace tarnovid::app {

void handleProgress(const httplib::Request&, httplib::Response& res) {
  Progress p = boardSnapshot();  // copied under the lock, written without it
  JsonWriter w;
  writeJson(w, p);
  jsonOut(res, w.text());
}

void handleStop(const httplib::Request&, httplib::Response& res) {
  requestStop();
  jsonOk(res);
}

}  // namespace tarnovid::app
