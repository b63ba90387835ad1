// The connection record: the `Do` exchange with Digest authentication, getXML, and
// the record's construction.
#include <mutex>

#include "nvr/digest.h"
#include "nvr/http.h"
#include "nvr/nvr_internal.h"

namespace tarnovid {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

class CurlNvr final : public Nvr {
 public:
  CurlNvr(std::string base, std::string user, std::string pass, std::string host,
          const http::ClientOptions& options)
      : Nvr(std::move(base), std::move(user), std::move(pass), std::move(host)), client_(options) {}

  Result<std::unique_ptr<HttpResponse>> Do(const std::string& method, const std::string& path,
                                           const std::optional<std::string>& body) override;

  std::int64_t nonceCount() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return nc_;
  }

 private:
  // Raises the count and formats it; the lock is held for nothing else.
  std::string nextCount() {
    std::lock_guard<std::mutex> lock(mu_);
    return digest::formatCount(++nc_);
  }

  http::Client client_;
  mutable std::mutex mu_;
  std::int64_t nc_ = 0;  // guarded by mu_: authorisations with qop so far
};

Result<std::unique_ptr<HttpResponse>> CurlNvr::Do(const std::string& method,
                                                  const std::string& path,
                                                  const std::optional<std::string>& body) {
  const std::string url = base() + path;
  http::Request req{method, url, &body, {}};
  auto first = client_.send(req);
  if (!first || (*first)->status != 401) return first;

  std::optional<std::string> challenge = digest::pickChallenge((*first)->headers);
  (*first).reset();  // the 401's body is closed unread
  if (!challenge) return Err("autentificare neacceptata (nu e Digest)");

  auto uri = http::requestTarget(url);
  if (!uri) return Err(uri.error());
  digest::Challenge c = digest::parseChallenge(*challenge);
  std::string count, cnonce;
  if (digest::usesQop(c)) {
    count = nextCount();
    cnonce = digest::clientNonce();
  }
  req.authorization = digest::authorization(c, user(), pass(), method, *uri, count, cnonce);
  return client_.send(req);
}

}  // namespace

std::string HttpResponse::readAll() {
  std::string out;
  std::string buf(kReadBlock, '\0');
  while (true) {
    Read r = read(buf.data(), buf.size());
    out.append(buf.data(), r.bytes);
    if (r.eof || !r.error.empty()) return out;
  }
}

Result<XmlDoc> Nvr::getXML(const std::string& path) {
  auto r = Do("GET", path, std::nullopt);
  if (!r) return Err(r.error());
  std::unique_ptr<HttpResponse> response = std::move(*r);
  if (response->status == 401) return Err("utilizator sau parola gresite");
  if (response->status != 200) return Err("HTTP " + std::to_string(response->status));
  // A read failure is not reported as such: the bytes so far go to the decoder, which
  // judges whether they make a document.
  return XmlDoc::parse(response->readAll());
}

std::shared_ptr<Nvr> newNvrWithOptions(const std::string& host, const std::string& port,
                                       const std::string& user, const std::string& pass, bool https,
                                       const http::ClientOptions& options) {
  std::string base = std::string(https ? "https" : "http") + "://" + host + ":" + port;
  return std::make_shared<CurlNvr>(std::move(base), user, pass, host, options);
}

std::shared_ptr<Nvr> NewNvr(const std::string& host, const std::string& port,
                            const std::string& user, const std::string& pass, bool https) {
  return newNvrWithOptions(host, port, user, pass, https, {});
}

}  // namespace tarnovid
