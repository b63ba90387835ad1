#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "auth.h"
#include "isapi_xml.h"
#include "sim.h"
#include "tls_cert.h"
#include "util/ascii.h"
#include "util/mutex.h"

namespace tarnovid::sim {
namespace {

// Enough threads that every kept-alive connection of a client's pool and a few
// concurrent streams each have one (httplib serves one connection per thread).
constexpr std::size_t kThreads = 48;

std::string regexEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// httplib's stop() leaves each kept-alive connection waiting out its keep-alive time
// (a minute here). Shutting down every accepted socket of our port wakes those threads
// at once. The sockets are found among the process's descriptors: accepted ones have
// our port as their local port and a peer.
void shutdownConnections(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    int fd = std::atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t len = sizeof local, plen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        local.ss_family != AF_INET) {
      continue;
    }
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) continue;
    shutdown(fd, SHUT_RDWR);
  }
  closedir(dir);
}

// The account's record of refused logins and of a lock in force.
class Lockout {
 public:
  struct Outcome {
    bool granted = false;
    bool locked = false;
    int unlockSeconds = 0;  // left of the lock
    int triesLeft = 0;      // before the account locks
  };

  // Books one login whose credentials did (`proven`) or did not prove the account.
  Outcome attempt(bool proven, const LockConfig& cfg) TV_EXCLUDES(mu_) {
    using Clock = std::chrono::steady_clock;
    MutexLock lock(mu_);
    const auto now = Clock::now();
    if (cfg.after > 0 && now < until_) {
      const auto left = std::chrono::ceil<std::chrono::seconds>(until_ - now);
      return {false, true, static_cast<int>(left.count()), 0};
    }
    if (proven) {
      refused_ = 0;
      return {true};
    }
    if (cfg.after <= 0) return {};
    if (++refused_ < cfg.after) return {false, false, 0, cfg.after - refused_};
    refused_ = 0;
    until_ = now + std::chrono::seconds(cfg.seconds);
    return {false, true, cfg.seconds, 0};
  }

 private:
  Mutex mu_;
  int refused_ TV_GUARDED_BY(mu_) = 0;  // in a row
  std::chrono::steady_clock::time_point until_ TV_GUARDED_BY(mu_){};
};

}  // namespace

struct Device::Impl {
  mutable Mutex cfgMu;
  // The pointer is guarded, not the value: a snapshot never changes once published.
  std::shared_ptr<const DeviceConfig> cfg TV_GUARDED_BY(cfgMu);

  mutable Mutex logMu;
  std::vector<LoggedRequest> log TV_GUARDED_BY(logMu);

  auth::Gate gate;
  Lockout lockout;
  SelfSigned tls;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  std::atomic<bool> serving{false};
  mutable Mutex stopMu;
  mutable CondVar stopCv;
  bool stopping TV_GUARDED_BY(stopMu) = false;

  mutable Mutex paceMu;
  // When the next block of any transfer may go out: the rate is the device's, not the
  // connection's, as a recorder's uplink is.
  mutable std::chrono::steady_clock::time_point nextSend TV_GUARDED_BY(paceMu){};

  mutable Mutex transferMu;
  int transfers TV_GUARDED_BY(transferMu) = 0;
  int peakTransfers TV_GUARDED_BY(transferMu) = 0;
};

std::string LoggedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (ascii::iequals(k, name)) return v;
  }
  return {};
}

bool LoggedRequest::hasHeader(const std::string& name) const {
  for (const auto& h : headers) {
    if (ascii::iequals(h.first, name)) return true;
  }
  return false;
}

Device::Device(DeviceConfig cfg) : impl_(std::make_unique<Impl>()) {
  impl_->cfg = std::make_shared<const DeviceConfig>(std::move(cfg));
}

Device::~Device() { stop(); }

std::string Device::baseUrl() const {
  return std::string(config()->https ? "https" : "http") + "://127.0.0.1:" + portText();
}

void Device::configure(const std::function<void(DeviceConfig&)>& change) {
  MutexLock lock(impl_->cfgMu);
  auto next = std::make_shared<DeviceConfig>(*impl_->cfg);
  change(*next);
  impl_->cfg = std::move(next);
}

void Device::reshape(const std::function<void(DeviceConfig&)>& shape) {
  configure([&](DeviceConfig& cfg) {
    cfg = DeviceConfig{};
    shape(cfg);
  });
  clearLog();
}

std::shared_ptr<const DeviceConfig> Device::config() const {
  MutexLock lock(impl_->cfgMu);
  return impl_->cfg;
}

std::vector<LoggedRequest> Device::log() const {
  MutexLock lock(impl_->logMu);
  return impl_->log;
}

std::vector<LoggedRequest> Device::log(const std::string& path) const {
  std::vector<LoggedRequest> out;
  for (auto& r : log()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

void Device::clearLog() {
  MutexLock lock(impl_->logMu);
  impl_->log.clear();
}

void Device::record(const httplib::Request& req) {
  LoggedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  r.headers.assign(req.headers.begin(), req.headers.end());
  r.body = req.body;
  r.remotePort = req.remote_port;
  MutexLock lock(impl_->logMu);
  impl_->log.push_back(std::move(r));
}

bool Device::authorize(const httplib::Request& req, httplib::Response& res,
                       const DeviceConfig& cfg) {
  if (cfg.auth == Auth::None) return true;
  std::string body = responseStatus(401, "Unauthorized", "notAuthenticated");
  if (cfg.auth != Auth::NoChallenge && req.has_header("Authorization")) {
    const bool proven =
        impl_->gate.accepts(req.get_header_value("Authorization"), req.method, req.target, cfg);
    const Lockout::Outcome login = impl_->lockout.attempt(proven, cfg.lock);
    if (login.granted) return true;
    if (cfg.lock.after > 0)
      body = userCheck(login.locked ? LockStatus::lock : LockStatus::unlock, login.unlockSeconds,
                       login.triesLeft);
  }
  res.status = 401;
  for (const std::string& line : impl_->gate.challenge(cfg)) {
    res.headers.emplace("WWW-Authenticate", line);
  }
  res.set_content(body, "application/xml");
  return false;
}

bool Device::serving() const { return impl_->serving.load(); }

bool Device::sleepFor(int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MutexLock lock(impl_->stopMu);
  while (!impl_->stopping) {
    if (ms == kForever) {
      impl_->stopCv.wait(impl_->stopMu);
      continue;
    }
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    impl_->stopCv.waitFor(impl_->stopMu, left);
  }
  return false;
}

void Device::holdSilent(httplib::DataSink& sink) const {
  while (sink.is_writable() && sleepFor(100)) {
  }
}

bool Device::pace(std::size_t bytes, std::int64_t bytesPerSecond) const {
  if (bytesPerSecond <= 0) return serving();
  using Clock = std::chrono::steady_clock;
  Clock::time_point due;
  {
    MutexLock lock(impl_->paceMu);
    // Time not used by any transfer is not saved up for a burst later.
    const auto now = Clock::now();
    if (impl_->nextSend < now) impl_->nextSend = now;
    impl_->nextSend +=
        std::chrono::microseconds(static_cast<std::int64_t>(bytes) * 1000000 / bytesPerSecond);
    due = impl_->nextSend;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
  return wait.count() <= 0 ? serving() : sleepFor(static_cast<int>(wait.count()));
}

void Device::transferBegins() {
  MutexLock lock(impl_->transferMu);
  impl_->peakTransfers = std::max(impl_->peakTransfers, ++impl_->transfers);
}

void Device::transferEnds() {
  MutexLock lock(impl_->transferMu);
  --impl_->transfers;
}

int Device::activeTransfers() const {
  MutexLock lock(impl_->transferMu);
  return impl_->transfers;
}

int Device::peakTransfers() const {
  MutexLock lock(impl_->transferMu);
  return impl_->peakTransfers;
}

namespace {

// Sends a per-path answer; a body shorter than its announced length is followed by a
// dropped connection, a stalled one by silence until the device stops.
void sendAnswer(const Device& device, const Answer& a, httplib::Response& res) {
  if (a.delayMs != 0 && !device.sleepFor(a.delayMs)) return;
  res.status = a.status;
  const auto size = static_cast<std::int64_t>(a.body.size());
  if (a.stallAfter < 0 && (a.contentLength < 0 || a.contentLength <= size)) {
    res.set_content(a.body, a.contentType);
    return;
  }
  const std::string body = a.stallAfter >= 0 ? a.body.substr(0, a.stallAfter) : a.body;
  const bool stall = a.stallAfter >= 0;
  res.set_content_provider(
      static_cast<std::size_t>(std::max(a.contentLength, size)), a.contentType,
      [&device, body, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset < body.size()) return sink.write(body.data() + offset, body.size() - offset);
        if (stall) device.holdSilent(sink);
        return false;  // drop the connection
      });
}

// The IP channel list as `bytes` bytes of made-up channels, written as they go out.
void floodChannels(const Device& device, std::int64_t bytes, httplib::Response& res) {
  auto sent = std::make_shared<std::int64_t>(0);
  auto next = std::make_shared<int>(1);
  res.set_chunked_content_provider(
      "application/xml", [&device, bytes, sent, next](std::size_t, httplib::DataSink& sink) {
        if (!device.serving()) return false;
        std::string block;
        if (*sent == 0)
          block = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InputProxyChannelList>\n";
        while (block.size() < 64 * 1024) {
          const int n = (*next)++;
          block += proxyChannel(Channel{n, "Camera"}, n);
        }
        if (*sent + static_cast<std::int64_t>(block.size()) >= bytes) {
          block += "</InputProxyChannelList>\n";
          *sent += static_cast<std::int64_t>(block.size());
          if (!sink.write(block.data(), block.size())) return false;
          sink.done();
          return true;
        }
        *sent += static_cast<std::int64_t>(block.size());
        return sink.write(block.data(), block.size());
      });
}

}  // namespace

void Device::route(const std::string& method, const std::string& path, RouteHandler handler) {
  auto wrapped = [this, handler](const httplib::Request& req, httplib::Response& res) {
    auto cfg = config();
    record(req);
    // httplib applies a request's Range to whatever the answer is; only a route's own
    // handler may mean to honour it (the download), so every other answer (a 401, a
    // per-path answer) goes out whole.
    auto& ranges = const_cast<httplib::Request&>(req).ranges;
    httplib::Ranges asked = std::move(ranges);
    ranges.clear();
    auto it = cfg->answers.find(req.path);
    const Answer* answer = it == cfg->answers.end() ? nullptr : &it->second;
    if (answer && answer->beforeAuth) return sendAnswer(*this, *answer, res);
    if (!authorize(req, res, *cfg)) return;
    if (answer) return sendAnswer(*this, *answer, res);
    ranges = std::move(asked);
    handler(req, res, *cfg);
  };
  std::string pattern = path == "*" ? std::string("/.*") : regexEscape(path);
  if (method == "GET") {
    impl_->server->Get(pattern, wrapped);
  } else {
    impl_->server->Post(pattern, wrapped);
  }
}

namespace {

void xmlReply(httplib::Response& res, const std::string& body) {
  res.set_content(body, "application/xml; charset=\"UTF-8\"");
}

void installCore(Device& d) {
  d.route("GET", "/ISAPI/ContentMgmt/InputProxy/channels",
          [&d](const httplib::Request&, httplib::Response& res, const DeviceConfig& cfg) {
            if (cfg.channelFlood > 0) return floodChannels(d, cfg.channelFlood, res);
            xmlReply(res, proxyChannelList(cfg.proxyChannels));
          });
  d.route("GET", "/ISAPI/System/Video/inputs/channels",
          [](const httplib::Request&, httplib::Response& res, const DeviceConfig& cfg) {
            xmlReply(res, videoInputList(cfg.videoInputs));
          });
  d.route("GET", "/ISAPI/System/time",
          [](const httplib::Request&, httplib::Response& res, const DeviceConfig& cfg) {
            xmlReply(res, cfg.liveClockZone ? liveTimeDocument(*cfg.liveClockZone)
                                            : timeDocument(cfg.localTime, cfg.timeZone));
          });
  d.route("GET", "/ISAPI/System/deviceInfo",
          [](const httplib::Request&, httplib::Response& res, const DeviceConfig& cfg) {
            xmlReply(res, deviceInfoDocument(cfg.model, cfg.serialNumber));
          });
}

// Registered last: every other path, logged and behind the login like a device's
// unknown resources, answered 404 unless a per-path answer says otherwise.
void installFallback(Device& d) {
  auto notFound = [](const httplib::Request&, httplib::Response& res, const DeviceConfig&) {
    res.status = 404;
    xmlReply(res, responseStatus(404, "Invalid Operation", "notSupport"));
  };
  d.route("GET", "*", notFound);
  d.route("POST", "*", notFound);
}

}  // namespace

std::string Device::start(int port) {
  stop();
  auto cfg = config();
  if (cfg->https) {
    if (!impl_->tls.cert) {
      std::string err = makeSelfSigned(impl_->tls);
      if (!err.empty()) return err;
    }
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->tls.cert, impl_->tls.key);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *impl_->server;
  if (!s.is_valid()) return "nvr-sim: server setup failed";
  s.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  s.set_tcp_nodelay(true);  // headers and body go out as separate writes
  s.set_keep_alive_max_count(100000);
  s.set_keep_alive_timeout(60);
  s.set_payload_max_length(64 << 20);
  installCore(*this);
  installSearch(*this);
  installDownload(*this);
  installFallback(*this);

  int bound =
      port == 0 ? s.bind_to_any_port("127.0.0.1") : (s.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return "nvr-sim: cannot listen on 127.0.0.1:" + std::to_string(port);
  port_ = bound;
  {
    MutexLock lock(impl_->stopMu);
    impl_->stopping = false;
  }
  impl_->serving = true;
  impl_->thread = std::thread([&s] { s.listen_after_bind(); });
  // httplib's stop() does nothing until the listen loop runs, so a stop() right after
  // start() would leave the thread in accept(); wait for the loop before returning.
  for (int waited = 0; !s.is_running(); ++waited) {
    if (waited == 5000) {
      stop();
      return "nvr-sim: the server did not start";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

void Device::stop() {
  if (!impl_->server) return;
  {
    MutexLock lock(impl_->stopMu);
    impl_->stopping = true;
  }
  impl_->stopCv.notifyAll();
  impl_->serving = false;
  impl_->server->stop();
  shutdownConnections(port_);
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->server.reset();
}

}  // namespace tarnovid::sim
