#include "app/server.h"

#include <httplib.h>

#include <limits>
#include <system_error>
#include <thread>

#include "app/handlers.h"
#include "app/json_out.h"
#include "app/secret.h"
#include "util/json_read.h"

namespace tarnovid::app {
namespace {

// Exact paths; every other path goes to the page.
struct Route {
  const char* path;
  Handler handler;
};
constexpr Route kRoutes[] = {
    {"/", handlePage},
    {"/api/connect", handleConnect},
    {"/api/search", handleSearch},
    {"/api/removenvr", handleRemoveNvr},
    {"/api/config", handleConfig},
    {"/api/pickdir", handlePickDir},
    {"/api/download", handleDownload},
    {"/api/stop", handleStop},
    {"/api/progress", handleProgress},
    {"/api/quit", handleQuit},
    {"/api/openfolder", handleOpenFolder},
    {"/api/ping", handlePing},
    {"/api/bye", handleBye},
    {"/live", handleLive},
};

void dispatch(const httplib::Request& req, httplib::Response& res) {
  for (const auto& r : kRoutes)
    if (req.path == r.path) return r.handler(req, res);
  handlePage(req, res);
}

// A task queue that gives every accepted connection a thread of its own, so a live
// picture or a folder dialog never holds up other requests.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    try {
      std::thread(fn).detach();
    } catch (const std::system_error&) {
      fn();  // no thread to be had: serve it here rather than drop or crash
    }
  }
  void shutdown() override {}
};

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

bool needsGuard(const std::string& path) { return startsWith(path, "/api/") || path == "/live"; }

// The refusal of the guard and of a request without the secret. The request's body is
// never read, so the connection cannot carry another request after it.
void refuse(const std::string& path, httplib::Response& res) {
  res.set_header("Connection", "close");
  if (startsWith(path, "/api/")) {
    jsonOut(res, Err("cerere refuzata"));
  } else {
    res.set_content("cerere refuzata\n", "text/plain; charset=utf-8");
  }
  res.status = 403;
}

// The page asked for without the secret: a browser that lost the cookie, or someone who
// typed the address without its "?t=" part.
void refusePage(httplib::Response& res, int port) {
  res.status = 403;
  res.set_header("Connection", "close");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(
      "Deschide adresa afisata de Tarnovid la pornire (linia \"Deschid http://127.0.0.1:" +
          std::to_string(port) + "/?t=...\").\n",
      "text/plain; charset=utf-8");
}

}  // namespace

bool requestAllowed(const std::string& path, const std::string& host, const std::string& origin,
                    bool hasOrigin, const std::string& fetchSite, int port) {
  const std::string p = std::to_string(port);
  bool hostOk = host == "127.0.0.1:" + p || json::equalFold(host, "localhost:" + p);
  if (!hostOk) return false;
  if (!needsGuard(path)) return true;
  if (hasOrigin && !json::equalFold(origin, "http://" + host)) return false;
  if (fetchSite == "cross-site" || fetchSite == "same-site") return false;
  return true;
}

struct Server::Impl {
  httplib::Server svr;
  int port = -1;
  std::string secret;  // set once by open(), read-only afterwards

  // Runs before any handler and touches no state: the Host/Origin guard, then the secret.
  // A page load with the secret (re)sets its cookie, so a reload and the page's own
  // requests (beacon and live pictures included) carry it without the page's help.
  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) {
    const bool hasOrigin = req.has_header("Origin");
    if (!requestAllowed(req.path, req.get_header_value("Host"), req.get_header_value("Origin"),
                        hasOrigin, req.get_header_value("Sec-Fetch-Site"), port)) {
      refuse(req.path, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool carries = carriesSecret(req, secret, port);
    if (needsGuard(req.path)) {
      if (carries) return httplib::Server::HandlerResponse::Unhandled;
      refuse(req.path, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!carries) {
      refusePage(res, port);
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("Set-Cookie", secretCookie(secret, port));
    return httplib::Server::HandlerResponse::Unhandled;
  }
};

Server::Server() : impl_(std::make_unique<Impl>()) {
  auto& svr = impl_->svr;
  svr.new_task_queue = [] { return new ThreadPerConnection(); };
  // No limits of our own: a live picture may stream for hours on one connection.
  const time_t kDay = 24 * 3600;
  svr.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
  svr.set_keep_alive_timeout(kDay);
  svr.set_read_timeout(kDay, 0);
  svr.set_write_timeout(kDay, 0);
  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return impl_->check(req, res);
  });
  // Routes do not look at the method. The pattern takes every path, also one whose
  // decoded form holds a line break ("." would not match it and the server would
  // answer 404 instead of the page).
  const char* kAnyPath = "[\\s\\S]*";
  svr.Get(kAnyPath, dispatch);
  svr.Post(kAnyPath, dispatch);
  svr.Put(kAnyPath, dispatch);
  svr.Delete(kAnyPath, dispatch);
  svr.Options(kAnyPath, dispatch);
  svr.Patch(kAnyPath, dispatch);
}

Server::~Server() = default;

bool Server::open() {
  auto secret = makeSecret();
  if (!secret) return false;
  impl_->secret = *secret;
  impl_->port = impl_->svr.bind_to_any_port("127.0.0.1");
  return impl_->port > 0;
}

int Server::port() const { return impl_->port; }

std::string Server::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?t=" + impl_->secret;
}

const std::string& Server::secret() const { return impl_->secret; }

void Server::serve() { impl_->svr.listen_after_bind(); }

void Server::stop() { impl_->svr.stop(); }

}  // namespace tarnovid::app
