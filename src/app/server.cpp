#include "app/server.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/connections.h"
#include "app/handlers.h"
#include "app/http_io.h"
#include "app/json_out.h"
#include "app/secret.h"
#include "platform/net.h"
#include "util/json_read.h"
#include "util/json_writer.h"
#include "util/mutex.h"

// The library parses request heads and writes answers on connections that this file
// accepts, limits and reads bodies for, and it is reached through protected members
// (process_request, svr_sock_) whose shape changes between its versions: another
// version must be checked against Http and ConnStream before it is taken.
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "cpp-httplib: check Http and ConnStream against this version");

namespace tarnovid::app {
namespace {

// Exact paths; every other path goes to the page.
struct Route {
  const char* path;
  Handler handler;
};
constexpr Route kRoutes[] = {
    {"/", handlePage},
    {"/api/ticket", handleTicket},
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

Handler routeOf(const std::string& path) {
  for (const auto& r : kRoutes)
    if (path == r.path) return r.handler;
  return handlePage;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The picture routes: the only ones that take a ticket in place of the secret.
bool isMedia(const std::string& path) { return path == "/live" || path == "/play"; }

bool needsGuard(const std::string& path) { return startsWith(path, "/api/") || isMedia(path); }

// The download request's list of recordings may hold hundreds of thousands of rows;
// every other request keeps the server's own body limit.
constexpr std::size_t kMaxDownloadBody = std::size_t{64} << 20;

// A client that sends nothing for this long while the server reads on has stopped.
constexpr std::chrono::milliseconds kReadOnPause{500};

constexpr char kTokenHeader[] = "X-Tarnovid-Token";

// Answer headers that no handler chooses: nothing is kept in a cache (answers carry
// recorder data and the page's state), no address leaves as a referrer, no other page
// frames this one, and no type is sniffed. A policy a handler set is kept, with the
// framing rule added.
void addStandardHeaders(httplib::Response& res) {
  res.headers.erase("Cache-Control");
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.headers.erase("X-Content-Type-Options");
  res.set_header("X-Content-Type-Options", "nosniff");
  const std::string csp = withFrameRule(res.get_header_value("Content-Security-Policy"));
  res.headers.erase("Content-Security-Policy");
  res.set_header("Content-Security-Policy", csp);
}

// Our request from the library's, taking over the body the server read.
Request toRequest(const httplib::Request& in, std::string body) {
  Request r;
  r.method = in.method;
  r.path = in.path;
  r.params.assign(in.params.begin(), in.params.end());
  r.headers.assign(in.headers.begin(), in.headers.end());
  r.body = std::move(body);
  return r;
}

// What a streamed reply writes into: the library's chunk sink.
class ChunkSink : public Sink {
 public:
  explicit ChunkSink(httplib::DataSink& s) : s_(s) {}
  bool write(const char* p, std::size_t n) override { return s_.write(p, n); }
  bool writable() override { return s_.is_writable(); }

 private:
  httplib::DataSink& s_;
};

void toResponse(Reply&& rep, httplib::Response& out) {
  out.status = rep.status;
  for (auto& [k, v] : rep.headers) out.set_header(k, v);
  if (rep.stream) {
    auto finished = std::make_shared<std::function<void()>>(std::move(rep.finished));
    out.set_chunked_content_provider(
        rep.contentType,
        [stream = std::move(rep.stream)](std::size_t, httplib::DataSink& sink) {
          ChunkSink s(sink);
          if (!stream(s)) return false;
          sink.done();
          return true;
        },
        [finished](bool) {
          if (*finished) (*finished)();
        });
    return;
  }
  if (rep.finished) rep.finished();
  if (rep.body.empty() && rep.contentType.empty()) return;
  out.body = std::move(rep.body);
  out.set_header("Content-Type", rep.contentType);
}

// An error answer before any handler: JSON for the API, plain text elsewhere.
void refuse(const std::string& path, httplib::Response& res, int status, const std::string& text) {
  Reply r;
  if (startsWith(path, "/api/")) {
    jsonOut(r, Err(text));
    r.status = status;
  } else {
    textOut(r, status, text);
  }
  toResponse(std::move(r), res);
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
  enum class Verdict { pass, refused, tooLarge, bad };
  Connections::Id conn = 0;
  platform::Socket sock = platform::kNoSocket;
  Verdict verdict = Verdict::pass;
  bool closeAfter = false;  // the connection carries no further request
  bool bodyLeft = false;    // the request's body was left unread
  std::string body;         // read before routing, handed to the handler
};
thread_local Current* current = nullptr;

// Connections waiting to be accepted (the HTTP library's own queue holds five).
constexpr int kBacklog = 128;

std::vector<std::string_view> headerValues(const httplib::Request& req, const char* name) {
  std::vector<std::string_view> out;
  auto range = req.headers.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) out.emplace_back(it->second);
  return out;
}

Tickets& ticketBook() {
  static Tickets t;
  return t;
}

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

std::string withFrameRule(std::string csp) {
  if (csp.find("frame-ancestors") != std::string::npos) return csp;
  return csp + (csp.empty() ? "" : "; ") + "frame-ancestors 'none'";
}

bool clientGone() { return current && platform::peerClosed(current->sock); }

Result<std::string> issueTicket() { return ticketBook().issue(Tickets::Clock::now()); }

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

  // The guard, then the credential: the secret in its header, or for a picture a
  // ticket. Reads the request only, apart from using up a ticket it carries.
  Verdict check(const httplib::Request& req) const {
    std::optional<std::string> origin;
    if (req.has_header("Origin")) origin = req.get_header_value("Origin");
    if (!requestAllowed(req.path, req.get_header_value("Host"), origin,
                        req.get_header_value("Sec-Fetch-Site"), port))
      return Verdict::refused;
    if (!needsGuard(req.path)) return Verdict::pass;  // the page holds nothing of the run
    if (carriesSecret(headerValues(req, kTokenHeader), secret)) return Verdict::pass;
    if (isMedia(req.path) && req.has_param("k") &&
        ticketBook().redeem(req.get_param_value("k"), Tickets::Clock::now()))
      return Verdict::pass;
    return Verdict::refused;
  }

  std::size_t bodyLimit(const std::string& path) const {
    return path == "/api/download" ? std::max(limits.maxBody, kMaxDownloadBody) : limits.maxBody;
  }

  // Runs once the request's head has arrived, before the library routes it: the checks,
  // then the body (only for a request that passed them).
  void prepare(httplib::Request& req, ConnStream& strm, Current& cur) const {
    // Answers go out as they are: the page and its API are on this machine, where
    // compressing costs far more time than the bytes it saves.
    req.headers.erase("Accept-Encoding");
    cur.verdict = check(req);
    if (cur.verdict != Verdict::pass) {
      cur.bodyLeft = hasBody(req);
      dropBody(req);  // left unread: the connection ends after the answer
      cur.closeAfter = true;
      return;
    }
    switch (readBody(strm, req, bodyLimit(req.path), cur.body)) {
      case BodyRead::ok:
        return;
      case BodyRead::tooLarge:
        cur.verdict = Verdict::tooLarge;
        cur.bodyLeft = true;
        break;
      case BodyRead::bad:
        cur.verdict = Verdict::bad;
        break;
    }
    cur.closeAfter = true;
  }

  // Before any handler: answers what the checks refused.
  httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    const Verdict v = current ? current->verdict : Verdict::refused;
    switch (v) {
      case Verdict::refused:
        refuse(req.path, res, 403, "cerere refuzata");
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
    return R::Unhandled;
  }

  // Every request that passed, whatever its method: our request and reply around the
  // route's handler.
  static void dispatch(const httplib::Request& req, httplib::Response& res) {
    Request r = toRequest(req, current ? std::move(current->body) : std::string());
    Reply rep;
    routeOf(r.path)(r, rep);
    toResponse(std::move(rep), res);
  }

  // After every answer, the library's own included: the standard headers, and an error
  // answer ends the connection, whose input may hold an unread body or the rest of a
  // malformed request.
  static void postRoute(const httplib::Request&, httplib::Response& res) {
    addStandardHeaders(res);
    if (res.status < 400 || !current) return;
    current->closeAfter = true;
    res.headers.erase("Keep-Alive");
    res.headers.erase("Connection");
    res.set_header("Connection", "close");
  }

  // After an answer that left the request's body unread: reads on and drops what the
  // client still sends, until it closes, pauses, or the time or the bytes allowed are
  // used up. Closing with unread bytes resets the connection, and a client still writing
  // its body (most write it whole before they read) would get the reset instead of the
  // answer.
  void readOn(ConnStream& strm) const {
    const auto end = ConnStream::Clock::now() + limits.readOnTime;
    char buf[65536];
    std::size_t left = limits.readOnBytes;
    while (left > 0 && !stopping) {
      strm.readBy(std::min(end, ConnStream::Clock::now() + kReadOnPause));
      const ssize_t n = strm.read(buf, std::min(left, sizeof buf));
      if (n <= 0) break;
      left -= static_cast<std::size_t>(n);
    }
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
      cur.bodyLeft = false;
      cur.body.clear();
      bool clientClosed = false;
      bool ok = http.process_request(strm, last, clientClosed,
                                     [&](httplib::Request& req) { prepare(req, strm, cur); });
      conns.endRequest(id);
      if (cur.bodyLeft && ok && !clientClosed) readOn(strm);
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
                     const httplib::ContentReader&) { Impl::dispatch(req, res); };
  http.Get(kAnyPath, Impl::dispatch);
  http.Post(kAnyPath, withBody);
  http.Put(kAnyPath, withBody);
  http.Patch(kAnyPath, withBody);
  http.Delete(kAnyPath, withBody);
  http.Options(kAnyPath, Impl::dispatch);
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
