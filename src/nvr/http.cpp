#include "nvr/http.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "nvr/net_words.h"
#include "util/mutex.h"

namespace tarnovid {
namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// The body waiting for the caller is kept below this; beyond it the transfer pauses, so
// memory stays bounded however fast the recorder sends.
constexpr std::size_t kHighWater = 256 * 1024;
// libcurl's largest receive buffer: one receive call takes as much as the socket holds,
// up to this. Each call costs a few round trips to the wine server under Wine, so there
// the number of calls per megabyte sets the transfer's speed.
constexpr long kReceiveBuffer = 512 * 1024;
// How often a streamed body asks its cancel predicate between pieces.
constexpr std::size_t kCancelEvery = 256 * 1024;
constexpr long kConnectTimeoutSec = 30;
constexpr std::size_t kIdleLanes = 16;
// How long one wait on the network lasts at most: a header wait asks its cancel
// predicate, and a read returns to its caller (who asks stop), this often.
constexpr int kPollMs = 100;
// A body closed unread (a 401's page, say) is received to its end when this little of
// it is left, so that its connection stays open for the next request instead of being
// dropped and opened again (with a new TLS handshake under HTTPS).
constexpr curl_off_t kDrainMax = 64 * 1024;
constexpr auto kDrainTime = std::chrono::milliseconds(500);
// The blocks in which readAll takes a whole answer.
constexpr std::size_t kReadBlock = 64 * 1024;

// How long the look at the other scheme may take when a connection failed in a way that
// may mean the HTTPS box is set wrongly.
constexpr long kProbeSec = 3;
// Windows' socket error for a refused connection, which libcurl reports there instead of
// ECONNREFUSED.
constexpr long kWsaConnRefused = 10061;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The kind of a failed transfer, by libcurl's code and the system's error number; the
// texts are not read. `answering`: the answer's header had come.
net::Failure classify(CURLcode code, long osErrno, bool answering) {
  using net::Failure;
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return Failure::badAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Failure::nameNotFound;
    case CURLE_COULDNT_CONNECT:
      return osErrno == ECONNREFUSED || osErrno == kWsaConnRefused ? Failure::refused
                                                                   : Failure::unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::timedOut;
    case CURLE_GOT_NOTHING:
      return Failure::reset;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return answering ? Failure::cutMidAnswer : Failure::reset;
    case CURLE_PARTIAL_FILE:
      return Failure::cutMidAnswer;
    case CURLE_UNSUPPORTED_PROTOCOL:  // an answer in no HTTP version allowed
    case CURLE_WEIRD_SERVER_REPLY:
      return Failure::brokenAnswer;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return Failure::tls;
    default:
      return Failure::other;
  }
}

// Whether `url` with its scheme swapped for `scheme` gets an HTTP answer (any status)
// within a few seconds: a failed HTTPS connection to a port that answers plain HTTP, or
// the reverse, says the HTTPS box is set wrongly.
bool answersAs(const std::string& url, const char* scheme) {
  const std::size_t sep = url.find("://");
  if (sep == std::string::npos) return false;
  const std::string other = scheme + url.substr(sep, url.find('/', sep + 3) - sep) + "/";
  CURL* e = curl_easy_init();
  if (!e) return false;
  curl_easy_setopt(e, CURLOPT_URL, other.c_str());
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kProbeSec);
  curl_easy_setopt(e, CURLOPT_TIMEOUT, kProbeSec);
  curl_easy_setopt(
      e, CURLOPT_WRITEFUNCTION,
      +[](char*, std::size_t size, std::size_t n, void*) { return size * n; });
  const CURLcode rc = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(e);
  return rc == CURLE_OK && status > 0;
}

}  // namespace

// One lane: a multi handle whose connection cache keeps this lane's connection alive
// between requests, and the easy handle that runs on it.
struct Lane {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  ~Lane() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
};

// The idle lanes of one client. A lane is taken by one request at a time and given back
// when its response is destroyed.
class Pool {
 public:
  std::unique_ptr<Lane> take() TV_EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (!idle_.empty()) {
        auto lane = std::move(idle_.back());
        idle_.pop_back();
        return lane;
      }
    }
    return std::make_unique<Lane>();
  }
  void give(std::unique_ptr<Lane> lane) TV_EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (idle_.size() < kIdleLanes) idle_.push_back(std::move(lane));
  }

 private:
  Mutex mu_;
  std::vector<std::unique_ptr<Lane>> idle_ TV_GUARDED_BY(mu_);
};

// One request on its lane, from the first byte sent to the last byte of the answer
// read. libcurl's callbacks fill `status`, `headers` and the pending body.
class Transfer {
 public:
  using Read = HttpResponse::Read;

  Transfer(std::shared_ptr<Pool> pool, std::unique_ptr<Lane> lane, const ClientOptions& options,
           const std::string& url)
      : pool_(std::move(pool)),
        lane_(std::move(lane)),
        options_(options),
        url_(url),
        hostPort_(net::hostPortOf(url)) {
    errbuf_[0] = '\0';
  }
  ~Transfer() {
    drainSmallRest();
    // An unfinished transfer makes libcurl close its connection instead of keeping it.
    curl_multi_remove_handle(lane_->multi, lane_->easy);
    curl_slist_free_all(headerList_);
    pool_->give(std::move(lane_));
  }

  Status start(const Request& req, const Cancel& cancel);
  Read read(char* buf, std::size_t n);
  Status stream(const HttpResponse::Sink& sink, const Cancel& cancel);

  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  // The kind of the failure that ended the transfer (meaningful once it failed).
  net::Failure failure() const { return failure_; }

 private:
  Status waitForHeader(const Cancel& cancel);
  static std::size_t onHeader(char* p, std::size_t size, std::size_t n, void* self);
  static std::size_t onData(char* p, std::size_t size, std::size_t n, void* self);
  // One step of the transfer: lets libcurl work, waiting up to `waitMs` for the socket
  // when there is nothing to do yet.
  void pump(int waitMs);
  void finish(CURLcode code);
  void drainSmallRest();
  std::size_t available() const { return pending_.size() - pos_; }
  bool requestWritten();
  // True once the body has been silent for the idle limit; the transfer is then given up.
  bool stalled();

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Lane> lane_;
  const ClientOptions options_;
  const std::string url_, hostPort_;
  net::Failure failure_ = net::Failure::other;
  curl_slist* headerList_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
  curl_off_t bodySize_ = -1;  // -1: no body

  std::string pending_;  // body bytes received and not yet read, from pos_
  std::size_t pos_ = 0;
  // While streaming: where body bytes go instead of pending_, its first error, and the
  // bytes since the cancel predicate was last asked.
  const HttpResponse::Sink* sink_ = nullptr;
  const Cancel* sinkCancel_ = nullptr;
  Status sinkStatus_;
  std::size_t sinceCancel_ = 0;
  std::size_t thisStep_ = 0;    // bytes taken since the last step began
  Clock::time_point lastData_;  // the header's or the latest body bytes' arrival
  bool paused_ = false;
  bool headerDone_ = false;
  bool done_ = false;
  std::string error_;
};

std::size_t Transfer::onHeader(char* p, std::size_t size, std::size_t n, void* self) {
  auto* r = static_cast<Transfer*>(self);
  std::string line(p, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new header block (after a 100 Continue, for instance) replaces the last one.
    r->headers.clear();
    std::size_t sp = line.find(' ');
    r->status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
  } else if (line.empty()) {
    if (r->status >= 200) {
      r->headerDone_ = true;
      r->lastData_ = Clock::now();
    }
  } else if (std::size_t colon = line.find(':'); colon != std::string::npos) {
    std::size_t v = line.find_first_not_of(" \t", colon + 1);
    r->headers.emplace_back(line.substr(0, colon),
                            v == std::string::npos ? std::string() : line.substr(v));
  }
  return size * n;
}

std::size_t Transfer::onData(char* p, std::size_t size, std::size_t n, void* self) {
  auto* r = static_cast<Transfer*>(self);
  if (r->sink_) {
    // Once nearly a whole receive buffer has come in one step, the next piece is held
    // back: libcurl then keeps only that piece and ends the step, instead of asking the
    // socket whether more is waiting before every further receive (a round trip to the
    // wine server each under Wine). The next step receives at once, without asking.
    if (r->thisStep_ + CURL_MAX_WRITE_SIZE >= static_cast<std::size_t>(kReceiveBuffer)) {
      r->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    r->thisStep_ += size * n;
    r->lastData_ = Clock::now();
    r->sinceCancel_ += size * n;
    if (r->sinceCancel_ >= kCancelEvery) {
      r->sinceCancel_ = 0;
      if (*r->sinkCancel_ && (*r->sinkCancel_)()) r->sinkStatus_ = Err::stopped();
    }
    if (r->sinkStatus_) r->sinkStatus_ = (*r->sink_)(p, size * n);
    // A sink that waited (for a slow disk) did not wait on the recorder.
    r->lastData_ = Clock::now();
    // Anything but the whole piece makes libcurl end the transfer.
    return r->sinkStatus_ ? size * n : 0;
  }
  if (r->available() >= kHighWater) {
    r->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this block and offers it again
  }
  if (r->pos_ > 0 && r->pos_ == r->pending_.size()) {
    r->pending_.clear();
    r->pos_ = 0;
  }
  r->pending_.append(p, size * n);
  r->lastData_ = Clock::now();
  return size * n;
}

Status Transfer::start(const Request& req, const Cancel& cancel) {
  CURL* e = lane_->easy;
  curl_easy_reset(e);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);  // the path goes out as the caller wrote it
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

  headerList_ = curl_slist_append(headerList_, "Expect:");  // send a body without waiting
  if (!req.authorization.empty()) {
    headerList_ = curl_slist_append(headerList_, ("Authorization: " + req.authorization).c_str());
  }
  for (const std::string& h : req.headers) headerList_ = curl_slist_append(headerList_, h.c_str());
  if (req.body && req.body->has_value()) {
    const std::string& body = **req.body;
    bodySize_ = static_cast<curl_off_t>(body.size());
    headerList_ = curl_slist_append(headerList_, "Content-Type: application/xml");
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, bodySize_);
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  if (req.method != "GET" && req.method != "POST") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_);
  CURLMcode mc = curl_multi_add_handle(lane_->multi, e);
  if (mc != CURLM_OK) {
    std::fprintf(stderr, "Tarnovid: %s: %s\n", hostPort_.c_str(), curl_multi_strerror(mc));
    return Err(net::words(net::Failure::other, hostPort_, static_cast<int>(mc)));
  }
  return waitForHeader(cancel);
}

bool Transfer::requestWritten() {
  curl_off_t sent = 0;
  long requestSize = 0;
  curl_easy_getinfo(lane_->easy, CURLINFO_REQUEST_SIZE, &requestSize);
  if (requestSize <= 0) return false;
  if (bodySize_ <= 0) return true;
  curl_easy_getinfo(lane_->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
  return sent >= bodySize_;
}

Status Transfer::waitForHeader(const Cancel& cancel) {
  const std::chrono::milliseconds limit = options_.headerLimit;
  std::optional<Clock::time_point> writtenAt;
  while (!headerDone_ && !done_) {
    pump(kPollMs);
    if (headerDone_ || done_) break;
    if (cancel && cancel()) return Err::stopped();
    if (!writtenAt) {
      if (requestWritten()) writtenAt = Clock::now();
    } else if (Clock::now() - *writtenAt >= limit) {
      std::fprintf(stderr, "Tarnovid: %s: no answer header within %lld ms\n", hostPort_.c_str(),
                   static_cast<long long>(limit.count()));
      failure_ = net::Failure::timedOut;
      return Err(net::words(failure_, hostPort_));
    }
  }
  if (!headerDone_ && !error_.empty()) return Err(error_);
  return {};
}

void Transfer::drainSmallRest() {
  if (done_ || !headerDone_) return;
  curl_off_t length = -1, received = 0;
  curl_easy_getinfo(lane_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_getinfo(lane_->easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
  if (length < 0 || length - received > kDrainMax) return;
  const auto until = Clock::now() + kDrainTime;
  while (!done_ && Clock::now() < until) {
    pending_.clear();
    pos_ = 0;
    if (paused_) {
      paused_ = false;
      curl_easy_pause(lane_->easy, CURLPAUSE_CONT);
    }
    pump(kPollMs);
    // A rest that does not come at once is not waited for: the recorder has stalled,
    // and the caller that closed the body has given up on it.
    if (!done_ && pending_.empty() && !paused_) return;
  }
}

void Transfer::finish(CURLcode code) {
  done_ = true;
  // A sink that refused a piece ended the transfer with its own error.
  if (code == CURLE_OK || !sinkStatus_) return;
  long osErrno = 0;
  curl_easy_getinfo(lane_->easy, CURLINFO_OS_ERRNO, &osErrno);
  // The library's own text is for a developer; the user reads what it means.
  std::fprintf(stderr, "Tarnovid: %s: %s (curl %d, errno %ld)\n", url_.c_str(),
               errbuf_[0] ? errbuf_ : curl_easy_strerror(code), static_cast<int>(code), osErrno);
  failure_ = classify(code, osErrno, headerDone_);
  error_ = net::words(failure_, hostPort_, static_cast<int>(code));
}

void Transfer::pump(int waitMs) {
  int running = 0;
  CURLMcode mc = curl_multi_perform(lane_->multi, &running);
  if (mc != CURLM_OK) {
    done_ = true;
    std::fprintf(stderr, "Tarnovid: %s: %s\n", hostPort_.c_str(), curl_multi_strerror(mc));
    error_ = net::words(net::Failure::other, hostPort_, static_cast<int>(mc));
    return;
  }
  int queued = 0;
  while (CURLMsg* m = curl_multi_info_read(lane_->multi, &queued)) {
    if (m->msg == CURLMSG_DONE) finish(m->data.result);
  }
  if (!done_ && available() == 0 && !paused_ && running) {
    curl_multi_poll(lane_->multi, nullptr, 0, waitMs, nullptr);
  }
}

Transfer::Read Transfer::read(char* buf, std::size_t n) {
  Read r;
  if (n == 0) return r;
  // At most one wait on the network, so that a recorder that stops sending never holds
  // the caller for longer than that.
  for (bool waited = false;; waited = true) {
    if (available() > 0) {
      r.bytes = std::min(n, available());
      std::memcpy(buf, pending_.data() + pos_, r.bytes);
      pos_ += r.bytes;
      if (available() == 0 && done_ && !paused_) {
        r.eof = error_.empty();
        r.error = error_;
      }
      return r;
    }
    if (done_ && !paused_) {
      r.eof = error_.empty();
      r.error = error_;
      return r;
    }
    if (paused_) {
      // libcurl holds bytes that came while the caller was busy: no silence there.
      paused_ = false;
      lastData_ = Clock::now();
      curl_easy_pause(lane_->easy, CURLPAUSE_CONT);
    }
    if (waited) break;
    pump(kPollMs);
  }
  if (stalled()) r.error = error_;
  return r;
}

bool Transfer::stalled() {
  if (Clock::now() - lastData_ < options_.idleLimit) return false;
  // The connection is given up: an unfinished transfer is not put back in the pool.
  done_ = true;
  error_ =
      "NVR nu mai trimite date de " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options_.idleLimit).count()) +
      " s";
  return true;
}

Status Transfer::stream(const HttpResponse::Sink& sink, const Cancel& cancel) {
  if (available() > 0) {
    Status s = sink(pending_.data() + pos_, available());
    pos_ = pending_.size();
    if (!s) return s;
  }
  // The bytes go from libcurl's buffer to the sink: none wait here any more.
  std::string().swap(pending_);
  pos_ = 0;
  sink_ = &sink;
  sinkCancel_ = &cancel;
  sinkStatus_ = Status();
  sinceCancel_ = 0;
  struct Unset {
    Transfer* t;
    ~Unset() { t->sink_ = nullptr; }
  } unset{this};
  while (!done_) {
    if (!sinkStatus_) break;
    if (cancel && cancel()) return Err::stopped();
    if (paused_) {
      // What libcurl held back is handed over inside this call.
      paused_ = false;
      thisStep_ = 0;
      curl_easy_pause(lane_->easy, CURLPAUSE_CONT);
      if (done_ || !sinkStatus_) break;
    }
    thisStep_ = 0;
    pump(kPollMs);
    if (!done_ && sinkStatus_ && stalled()) return Err(error_);
  }
  // A sink's failure ends the transfer in libcurl too, as a write error of its own.
  if (!sinkStatus_) {
    done_ = true;
    return sinkStatus_;
  }
  if (!error_.empty()) return Err(error_);
  return {};
}

Client::Client(ClientOptions options) : options_(options), pool_(std::make_shared<Pool>()) {
  globalInit();
}

Client::~Client() = default;

Result<std::unique_ptr<HttpResponse>> Client::send(const Request& req, const Cancel& cancel) {
  auto transfer = std::make_unique<Transfer>(pool_, pool_->take(), options_, req.url);
  Status started = transfer->start(req, cancel);
  if (!started) {
    if (started.isStopped()) return started;
    // A handshake that failed, or a connection dropped before any answer, is what a
    // wrongly set HTTPS box looks like: the other scheme is tried once to say so.
    const bool https = req.url.rfind("https://", 0) == 0;
    const net::Failure f = transfer->failure();
    const std::string hostPort = net::hostPortOf(req.url);
    transfer.reset();
    if (https && f == net::Failure::tls && answersAs(req.url, "http"))
      return Err(net::words(net::Failure::httpsOnPlain, hostPort));
    if (!https && (f == net::Failure::reset || f == net::Failure::brokenAnswer) &&
        answersAs(req.url, "https"))
      return Err(net::words(net::Failure::plainOnHttps, hostPort));
    return started;
  }
  return std::unique_ptr<HttpResponse>(new HttpResponse(std::move(transfer)));
}

Result<std::string> requestTarget(const std::string& url) {
  globalInit();
  CURLU* u = curl_url();
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) {
    std::fprintf(stderr, "Tarnovid: %s: %s\n", url.c_str(), curl_url_strerror(rc));
    return Err(net::words(net::Failure::badAddress, net::hostPortOf(url)));
  }
  // Taken from the text itself: libcurl's URL parts come back re-encoded (%41 as A),
  // while the request line carries the path and query exactly as written.
  std::size_t scheme = url.find("://");
  std::size_t start = url.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
  if (start == std::string::npos) return std::string("/");
  std::string target = url.substr(start, url.find('#', start) - start);
  if (target.empty() || target[0] != '/') target = "/" + target;
  return target;
}

}  // namespace http

HttpResponse::HttpResponse(std::unique_ptr<http::Transfer> transfer)
    : status(transfer->status), headers(transfer->headers), transfer_(std::move(transfer)) {}

HttpResponse::~HttpResponse() = default;

HttpResponse::Read HttpResponse::read(char* buf, std::size_t n) { return transfer_->read(buf, n); }

Status HttpResponse::stream(const Sink& sink, const http::Cancel& cancel) {
  return transfer_->stream(sink, cancel);
}

Result<std::string> HttpResponse::readAll(std::size_t limit, const http::Cancel& cancel) {
  std::string out;
  std::string buf(http::kReadBlock, '\0');
  while (true) {
    if (cancel && cancel()) return Err::stopped();
    // One byte beyond the limit is enough to tell that the answer is too large.
    Read r = read(buf.data(), std::min(buf.size(), limit + 1 - out.size()));
    out.append(buf.data(), r.bytes);
    if (out.size() > limit) {
      return Err("raspuns prea mare de la NVR (peste " +
                 (limit >= (1u << 20) ? std::to_string(limit >> 20) + " MB)"
                                      : std::to_string(limit >> 10) + " KB)"));
    }
    if (r.eof || !r.error.empty()) return out;
  }
}

}  // namespace tarnovid
