#include "support/app_server.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/server.h"

namespace tarnovid::testing {

namespace {

app::Server* startServer() {
  // The handlers write settings (a download start saves its folder): keep them in a
  // folder of this test program's own unless the test chose one, never in the user's.
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  if (!cfg || !*cfg) {
    // In the build tree, one folder per process: a settings write still running on a
    // handler thread as the program ends may create it again after its removal.
    static const std::string sandbox =
        std::string(TARNOVID_BINARY_DIR) + "/test-config/" + std::to_string(getpid());
    std::filesystem::create_directories(sandbox);
    setenv("XDG_CONFIG_HOME", sandbox.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(sandbox, ec);
    });
  }
  auto* server = new app::Server();  // lives as long as the test program
  if (!server->open()) return nullptr;
  std::thread([server] { server->serve(); }).detach();
  return server;
}

app::Server* server() {
  static app::Server* s = startServer();
  return s;
}

}  // namespace

int appPort() { return server() ? server()->port() : -1; }

std::string appSecret() { return server() ? server()->secret() : std::string(); }

std::unique_ptr<httplib::Client> appClient(int timeoutSec) {
  auto c = anonymousClient(timeoutSec);
  c->set_default_headers({{kTokenHeader, appSecret()}});
  return c;
}

std::unique_ptr<httplib::Client> anonymousClient(int timeoutSec) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", appPort());
  c->set_keep_alive(true);
  c->set_read_timeout(timeoutSec, 0);
  c->set_write_timeout(timeoutSec, 0);
  c->set_connection_timeout(5, 0);
  return c;
}

httplib::Result appPost(const std::string& path, const std::string& body) {
  return appClient()->Post(path.c_str(), body, "application/json");
}

httplib::Result appGet(const std::string& path) { return appClient()->Get(path.c_str()); }

}  // namespace tarnovid::testing
