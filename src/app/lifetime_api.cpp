#include <system_error>
#include <thread>

#include "app/handlers.h"
#include "app/json_out.h"
#include "app/lifetime.h"
#include "app/state.h"

namespace tarnovid::app {

void handlePing(const Request&, Reply& res) {
  markAlive(std::chrono::steady_clock::now());
  jsonOk(res);
}

// Writes no body: the server answers 200 with an empty body and no content type.
void handleBye(const Request&, Reply& res) {
  markBye(std::chrono::steady_clock::now());
  res.status = 200;
}

// The reply leaves first; 300 ms later the program ends, after a running job has
// stopped (see endProgram).
void handleQuit(const Request&, Reply& res) {
  jsonOk(res);
  try {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      endProgram();
    }).detach();
  } catch (const std::system_error&) {
    endProgram();  // no thread to be had: the reply is lost, the program ends all the same
  }
}

}  // namespace tarnovid::app
