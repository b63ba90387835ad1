// The connection record: the `request` exchange with Digest authentication, getXML, and
// the record's construction.
#include "nvr/nvr.h"

#include "nvr/device_error.h"
#include "nvr/digest.h"

namespace tarnovid {

Nvr::Nvr(std::string base, std::string user, std::string pass, std::string host,
         const http::ClientOptions& options)
    : base_(std::move(base)),
      user_(std::move(user)),
      pass_(std::move(pass)),
      host_(std::move(host)),
      client_(options) {}

std::int64_t Nvr::TEST_nonceCount() const {
  MutexLock lock(mu_);
  return nc_;
}

std::string Nvr::nextCount() {
  MutexLock lock(mu_);
  return digest::formatCount(++nc_);
}

namespace {

// Enough for any refused login's page; a larger one is not read for its words.
constexpr std::size_t kLoginPageLimit = 64 * 1024;

}  // namespace

std::optional<Nvr::Kept> Nvr::keptChallenge() const {
  MutexLock lock(mu_);
  if (freshEachTime_ || !kept_) return std::nullopt;
  return kept_;
}

void Nvr::keep(const digest::Challenge& c, bool afterFirstReuseRefused) {
  MutexLock lock(mu_);
  // A recorder that refused the very first reuse of a challenge it had just accepted
  // wants a fresh one for every request; one that refused it later let it expire.
  if (afterFirstReuseRefused) freshEachTime_ = true;
  kept_ = Kept{c, 1};
}

void Nvr::reused(const std::string& nonce) {
  MutexLock lock(mu_);
  if (kept_ && kept_->challenge.nonce == nonce) ++kept_->uses;
}

std::string Nvr::authorizationFor(const digest::Challenge& c, const std::string& method,
                                  const std::string& uri) {
  std::string count, cnonce;
  if (digest::usesQop(c)) {
    count = nextCount();
    cnonce = digest::clientNonce();
  }
  return digest::authorization(c, user(), pass(), method, uri, count, cnonce);
}

Result<std::unique_ptr<HttpResponse>> Nvr::request(const std::string& method,
                                                   const std::string& path,
                                                   const std::optional<std::string>& body,
                                                   const http::Cancel& cancel,
                                                   const std::vector<std::string>& headers) {
  const std::string url = base() + path;
  http::Request req{method, url, &body, {}, headers};
  auto uri = http::requestTarget(url);
  if (!uri) return uri;

  // The answer whose challenge the request is answered to.
  std::unique_ptr<HttpResponse> asked;
  const std::optional<Kept> kept = keptChallenge();
  if (kept) {
    // The last challenge answered again, with a higher count: one exchange.
    req.authorization = authorizationFor(kept->challenge, method, *uri);
    auto r = client_.send(req, cancel);
    if (!r) return r;
    const int status = (*r)->status;
    if (status != 401 && status != 403) {
      reused(kept->challenge.nonce);
      return r;
    }
    // Refused: a 401 brings a fresh challenge; after a 403 one is asked for.
    if (status == 401) asked = std::move(*r);
  }
  if (!asked) {
    req.authorization.clear();
    auto first = client_.send(req, cancel);
    if (!first || (*first)->status != 401) return first;
    asked = std::move(*first);
  }

  std::optional<std::string> challenge = digest::pickChallenge(asked->headers);
  asked.reset();  // the 401's body is closed unread
  if (!challenge) return Err("autentificare neacceptata (nu e Digest)");
  const digest::Challenge c = digest::parseChallenge(*challenge);
  req.authorization = authorizationFor(c, method, *uri);
  auto second = client_.send(req, cancel);
  // A challenge whose answer passed is kept for the next requests; one whose answer was
  // refused (a wrong password) is not.
  if (second && (*second)->status != 401 && (*second)->status != 403)
    keep(c, kept && kept->uses == 1);
  return second;
}

Result<XmlDoc> Nvr::getXML(const std::string& path, const http::Cancel& cancel, int* status) {
  if (status) *status = 0;
  auto r = request("GET", path, std::nullopt, cancel);
  if (!r) return r;
  std::unique_ptr<HttpResponse> response = std::move(*r);
  if (status) *status = response->status;
  if (response->status == 401) {
    // Recorders lock an account after a few wrong passwords and then refuse even the
    // right one; saying so keeps the user from retrying (and prolonging the lock).
    auto page = response->readAll(kLoginPageLimit, cancel);
    if (page.isStopped()) return page;
    auto locked = page ? accountLockedWords(*page) : std::nullopt;
    return Err::auth(locked ? *locked : "utilizator sau parola gresite");
  }
  if (response->status != 200) return Err("HTTP " + std::to_string(response->status));
  // A read failure is not reported as such: the bytes so far go to the decoder, which
  // judges whether they make a document.
  auto body = response->readAll(kAnswerLimit, cancel);
  if (!body) return body;
  return XmlDoc::parse(*body);
}

std::shared_ptr<Nvr> newNvr(const std::string& host, const std::string& port,
                            const std::string& user, const std::string& pass, bool https,
                            const http::ClientOptions& options) {
  std::string base = std::string(https ? "https" : "http") + "://" + host + ":" + port;
  return std::shared_ptr<Nvr>(new Nvr(std::move(base), user, pass, host, options));
}

}  // namespace tarnovid
