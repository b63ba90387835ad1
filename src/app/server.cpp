#include "app/server.h"

#include <httplib.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "app/connections.h"
#include "app/handlers.h"
#include "app/http_io.h"
#include "app/json_out.h"
#include "app/secret.h"
#include "platform/net.h"
#include "util/json_read.h"
#include "util/json_writer.h"
#include "util/mutex.h"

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
    {"/play", handlePlay},
};

void dispatch(const httplib::Request& req, httplib::Response& res) {
  for (const auto& r : kRoutes)
    if (req.path == r.path) return r.handler(req, res);
  handlePage(req, res);
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

bool needsGuard(const std::string& path) {
  return startsWith(path, "/api/") || path == "/live" || path == "/play";
}

// An error answer before any handler: JSON for the API, plain text elsewhere.
void refuse(const std::string& path, httplib::Response& res, int status, const std::string& text) {
  if (startsWith(path, "/api/")) {
    jsonOut(res, Err(text));
    res.status = status;
  } else {
    textOut(res, status, text);
  }
}

// The page asked for without the secret: a browser that lost the cookie, or someone who
// typed the address without its "?t=" part.
void refusePage(httplib::Response& res, int port) {
  refuse("/", res, 403,
         "Deschide adresa afisata de Tarnovid la pornire (linia \"Deschid http://127.0.0.1:" +
             std::to_string(port) + "/?t=...\").");
}

// A connection refused at the door, on the accepting thread: the answer fits into the
// new socket's empty buffer, so nothing here waits for the client.
void refuseConnection(platform::Socket s) {
  JsonWriter w;
  w.beginObject().key("error").str("prea multe conexiuni").endObject();
  const std::string body = w.text() + "\n";
  const std::string reply =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  // The request's bytes go first: closing a socket with unread bytes resets the
  // connection, and the client might lose the answer.
  platform::discardPending(s);
  (void)platform::sendNoWait(s, reply.data(), reply.size());
  platform::shutdownSocket(s);
  platform::closeSocket(s);
}

// The HTTP library's request parsing, routing and answer writing, on connections that
// this server accepts and manages itself (its own loop has no bound on connections and
// serves every connection without limits).
class Http : public httplib::Server {
 public:
  using httplib::Server::process_request;
  platform::Socket listener() const { return static_cast<platform::Socket>(svr_sock_.load()); }
  void forgetListener() { svr_sock_ = INVALID_SOCKET; }
};

// The request now being served on this thread, as the checks before routing left it
// for the HTTP library's callbacks.
struct Current {
  enum class Verdict { pass, refused, refusedPage, tooLarge, bad };
  Connections::Id conn = 0;
  platform::Socket sock = platform::kNoSocket;
  Verdict verdict = Verdict::pass;
  bool closeAfter = false;  // the connection carries no further request
};
thread_local Current* current = nullptr;

// Connections waiting to be accepted (the HTTP library's own queue holds five).
constexpr int kBacklog = 128;

}  // namespace

bool requestAllowed(const std::string& path, const std::string& host,
                    const std::optional<std::string>& origin, const std::string& fetchSite,
                    int port) {
  const std::string p = std::to_string(port);
  bool hostOk = host == "127.0.0.1:" + p || json::equalFold(host, "localhost:" + p);
  if (!hostOk) return false;
  if (!needsGuard(path)) return true;
  if (origin && !json::equalFold(*origin, "http://" + host)) return false;
  if (fetchSite == "cross-site" || fetchSite == "same-site") return false;
  return true;
}

bool clientGone() { return current && platform::peerClosed(current->sock); }

struct Server::Impl {
  using Verdict = Current::Verdict;

  explicit Impl(ServerLimits l) : limits(l), conns(l.maxConnections) {}

  const ServerLimits limits;
  Http http;
  Connections conns;
  int port = -1;
  std::string secret;  // set once by open(), read-only afterwards
  std::atomic<bool> stopping{false};

  Mutex mu;
  bool accepting TV_GUARDED_BY(mu) = false;  // serve()'s loop runs
  CondVar acceptEnded;

  // The guard, then the secret. Reads the request only.
  Verdict check(const httplib::Request& req) const {
    std::optional<std::string> origin;
    if (req.has_header("Origin")) origin = req.get_header_value("Origin");
    if (!requestAllowed(req.path, req.get_header_value("Host"), origin,
                        req.get_header_value("Sec-Fetch-Site"), port))
      return Verdict::refused;
    if (carriesSecret(req, secret, port)) return Verdict::pass;
    return needsGuard(req.path) ? Verdict::refused : Verdict::refusedPage;
  }

  // Runs once the request's head has arrived, before the library routes it: the checks,
  // then the body (only for a request that passed them).
  void prepare(httplib::Request& req, ConnStream& strm, Current& cur) const {
    cur.verdict = check(req);
    if (cur.verdict != Verdict::pass) {
      dropBody(req);  // left unread: the connection ends after the answer
      cur.closeAfter = true;
      return;
    }
    std::string body;
    switch (readBody(strm, req, limits.maxBody, body)) {
      case BodyRead::ok:
        req.body = std::move(body);
        return;
      case BodyRead::tooLarge:
        cur.verdict = Verdict::tooLarge;
        break;
      case BodyRead::bad:
        cur.verdict = Verdict::bad;
        break;
    }
    cur.closeAfter = true;
  }

  // Before any handler: answers what the checks refused. A page load with the secret
  // (re)sets its cookie, so a reload and the page's own requests (beacon and live
  // pictures included) carry it without the page's help.
  httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    const Verdict v = current ? current->verdict : Verdict::refused;
    switch (v) {
      case Verdict::refused:
        refuse(req.path, res, 403, "cerere refuzata");
        return R::Handled;
      case Verdict::refusedPage:
        refusePage(res, port);
        return R::Handled;
      case Verdict::tooLarge:
        refuse(req.path, res, 413, "cerere prea mare");
        return R::Handled;
      case Verdict::bad:
        refuse(req.path, res, 400, "cerere invalida");
        return R::Handled;
      case Verdict::pass:
        break;
    }
    if (!conns.beginRequest(current->conn)) {
      res.status = 503;  // cut to make room: no answer reaches the client anyway
      return R::Handled;
    }
    if (!needsGuard(req.path)) res.set_header("Set-Cookie", secretCookie(secret, port));
    return R::Unhandled;
  }

  // After every answer, the library's own included: an error answer ends the connection,
  // whose input may hold an unread body or the rest of a malformed request.
  static void postRoute(const httplib::Request&, httplib::Response& res) {
    if (res.status < 400 || !current) return;
    current->closeAfter = true;
    res.headers.erase("Keep-Alive");
    res.headers.erase("Connection");
    res.set_header("Connection", "close");
  }

  void serveConnection(Connections::Id id, platform::Socket s) {
    // An answer leaves in two writes (head, then body); without this the body waits for
    // the client's delayed acknowledgement of the head, about 40 ms on every kept-alive
    // request.
    platform::setNoDelay(s);
    ConnStream strm(s, limits.write);
    Current cur;
    cur.conn = id;
    cur.sock = s;
    current = &cur;
    for (std::size_t n = 1; !stopping; ++n) {
      const bool last = n >= limits.requestsPerConnection;
      if (!strm.hasBuffered() &&
          platform::waitReadable(s, static_cast<int>(limits.idle.count())) != platform::Wait::ready)
        break;
      strm.readBy(ConnStream::Clock::now() + limits.request);
      cur.verdict = Verdict::pass;
      cur.closeAfter = false;
      bool clientClosed = false;
      bool ok = http.process_request(strm, last, clientClosed,
                                     [&](httplib::Request& req) { prepare(req, strm, cur); });
      conns.endRequest(id);
      if (!ok || clientClosed || cur.closeAfter || last) break;
    }
    current = nullptr;
    conns.remove(id);
    platform::shutdownSocket(s);
    platform::closeSocket(s);
  }

  void acceptLoop() {
    {
      // Checked and entered in one hold, so that stop() either sees this loop running
      // and waits for it, or this loop sees stop() and never starts.
      MutexLock lk(mu);
      if (stopping) return;
      accepting = true;
    }
    const platform::Socket listener = http.listener();
    while (!stopping && listener != platform::kNoSocket) {
      // Wakes now and then so that stop() is seen even where shutting the listener down
      // does not wake a waiting poll.
      platform::Wait w = platform::waitReadable(listener, 500);
      if (stopping || w == platform::Wait::failed) break;
      if (w == platform::Wait::timeout) continue;
      bool outOfDescriptors = false;
      platform::Socket s = platform::acceptConnection(listener, outOfDescriptors);
      if (s == platform::kNoSocket) {
        // The connection stays queued; pausing keeps this loop from spinning on it.
        if (outOfDescriptors) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      admit(s);
    }
    {
      MutexLock lk(mu);
      accepting = false;
    }
    acceptEnded.notifyAll();
  }

  void admit(platform::Socket s) {
    const Connections::Id id = conns.admit(s);
    if (id == 0) return refuseConnection(s);
    try {
      std::thread([this, id, s] { serveConnection(id, s); }).detach();
    } catch (const std::system_error&) {
      conns.remove(id);  // no thread to be had: refused like a connection over the cap
      refuseConnection(s);
    }
  }
};

Server::Server(ServerLimits limits) : impl_(std::make_unique<Impl>(limits)) {
  auto& http = impl_->http;
  http.set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count());
  http.set_keep_alive_max_count(limits.requestsPerConnection);
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return impl_->preRoute(req, res);
  });
  http.set_post_routing_handler(Impl::postRoute);
  // Routes do not look at the method. The pattern takes every path, also one whose
  // decoded form holds a line break ("." would not match it and the server would
  // answer 404 instead of the page). The body has been read before routing (readBody),
  // so the methods that may carry one are registered with a content reader that is never
  // used: the library then reads nothing itself, whatever the content type.
  const char* kAnyPath = "[\\s\\S]*";
  auto withBody = [](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader&) { dispatch(req, res); };
  http.Get(kAnyPath, dispatch);
  http.Post(kAnyPath, withBody);
  http.Put(kAnyPath, withBody);
  http.Patch(kAnyPath, withBody);
  http.Delete(kAnyPath, withBody);
  http.Options(kAnyPath, dispatch);
}

Server::~Server() { stop(); }

bool Server::open() {
  auto secret = makeSecret();
  if (!secret) return false;
  impl_->secret = *secret;
  impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) return false;
  platform::setBacklog(impl_->http.listener(), kBacklog);
  return true;
}

int Server::port() const { return impl_->port; }

std::string Server::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?t=" + impl_->secret;
}

const std::string& Server::secret() const { return impl_->secret; }

void Server::serve() { impl_->acceptLoop(); }

void Server::stop() {
  Impl& im = *impl_;
  const platform::Socket listener = im.http.listener();
  {
    MutexLock lk(im.mu);
    if (im.stopping.exchange(true)) return;
    if (listener != platform::kNoSocket) platform::shutdownSocket(listener);
    while (im.accepting) im.acceptEnded.wait(im.mu);
  }
  // Closed only once the accepting loop has let go of it, so its number is never reused
  // under that loop.
  if (listener != platform::kNoSocket) platform::closeSocket(listener);
  im.http.forgetListener();
  im.conns.closeAll();
}

}  // namespace tarnovid::app
