#include <thread>

#include "app/handlers.h"
#include "app/json_out.h"
#include "app/lifetime.h"
#include "app/state.h"

namespace tarnovid::app {

void handlePing(const httplib::Request&, httplib::Response& res) {
  markAlive(std::chrono::steady_clock::now());
  jsonOk(res);
}

// Writes no body: the server answers 200 with an empty body and no content type.
void handleBye(const httplib::Request&, httplib::Response& res) {
  markBye(std::chrono::steady_clock::now());
  res.status = 200;
}

// The reply leaves first; the exit follows 300 ms later, whatever is running.
void handleQuit(const httplib::Request&, httplib::Response& res) {
  jsonOk(res);
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    exitProcess();
  }).detach();
}

}  // namespace tarnovid::app
