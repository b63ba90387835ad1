// Tarnovid: serves its page on 127.0.0.1 and opens it in the browser; everything else is
// driven by the page's requests. The process ends through the watchdog, the quit
// request or a request of the system to end (app/lifetime.h).
#include <cstdio>
#include <thread>

#include "app/lifetime.h"
#include "app/server.h"
#include "platform/shell.h"
#include "platform/signals.h"

int main() {
  using namespace tarnovid;
  // First, while this is the only thread (see platform/signals.h).
  platform::onEndRequest([] { app::endProgram(); });
  // Never destroyed: the process ends by _Exit with connection threads still running.
  auto* server = new app::Server();
  if (!server->open()) return 1;
  const std::string url = server->address();
  std::printf("Deschid %s\n", url.c_str());
  std::fflush(stdout);
  // The browser gets a page file that forwards to the address: an address on a command
  // line can be read by every user of the machine.
  app::removeAtExit(platform::openBrowserPrivately(url));
  std::thread([] { app::watchdog(); }).detach();
  server->serve();
  return 0;
}
