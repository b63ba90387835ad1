// Nvr: one connection to one recorder over ISAPI: its address, the user's credentials
// and an HTTP client (a pool of kept-alive connections) of its own, with Digest
// authentication on every request.
//
// Thread-safety: an Nvr is shared (std::shared_ptr) by the slot table and by every
// operation in progress; all its operations may run on several threads at once. Only the
// Digest nonce count changes after creation, under the record's own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nvr/types.h"
#include "nvr/xml_decode.h"
#include "util/result.h"

namespace tarnovid {

// One answer of the recorder whose body is read as it arrives. Destroying it closes the
// body (the connection goes back to the pool when the body was read to its end).
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  int status = 0;
  // Header lines in the order received; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;

  // One read of the body into buf (up to n bytes, as many as the network delivers at
  // once). `bytes` may be > 0 together with `eof` or with an error. A body that ends
  // before its announced length is an error, not the end.
  struct Read {
    std::size_t bytes = 0;
    bool eof = false;
    std::string error;  // empty: no error
  };
  virtual Read read(char* buf, std::size_t n) = 0;

  // The whole remaining body; a read failure ends it early (the bytes so far are kept).
  std::string readAll();
};

class Nvr {
 public:
  virtual ~Nvr() = default;

  const std::string& base() const { return base_; }  // "http://host:port", no slash
  const std::string& user() const { return user_; }
  const std::string& pass() const { return pass_; }
  const std::string& host() const { return host_; }

  // The `do` operation: sends one request (GET without a body, POST with an XML body
  // and Content-Type "application/xml"), first without credentials and, on a 401 with
  // a Digest challenge, once more with the Authorization header. The response is
  // returned whatever its status (a second 401 included); an error only when no
  // response could be had, or "autentificare neacceptata (nu e Digest)".
  virtual Result<std::unique_ptr<HttpResponse>> Do(const std::string& method,
                                                   const std::string& path,
                                                   const std::optional<std::string>& body) = 0;

  // GET `path` and parse the XML of a 200 answer. Errors: "utilizator sau parola
  // gresite" on a 401, "HTTP %d" for any other status, or the XML decoder's text.
  Result<XmlDoc> getXML(const std::string& path);

  // The camera list (never empty on success); see cameras.cpp for the rules.
  Result<std::vector<Cam>> Cameras();
  // The recorder's clock as display text ("05.03.2024 07:08"), empty when unreadable.
  std::string TimeInfo();
  // The recordings of camera `camID` between `from` and `to` (isapiTime texts in the
  // recorder's clock), every clip's Cam set to `camName`.
  Result<std::vector<Clip>> Search(int camID, const std::string& camName, const std::string& from,
                                   const std::string& to);
  // Streams one recording into `write`; see download.cpp. ok=false with no error means
  // `stop` asked to end.
  struct DownloadResult {
    bool ok = false;
    std::string error;
  };
  DownloadResult Download(const std::string& playbackURI,
                          const std::function<Status(const char*, std::size_t)>& write,
                          const std::function<void(std::int64_t)>& progress,
                          const std::function<bool()>& stop);

  // The Digest nonce count so far (for tests).
  virtual std::int64_t nonceCount() const = 0;

 protected:
  Nvr(std::string base, std::string user, std::string pass, std::string host)
      : base_(std::move(base)),
        user_(std::move(user)),
        pass_(std::move(pass)),
        host_(std::move(host)) {}

 private:
  const std::string base_, user_, pass_, host_;
};

// Makes a connection record; sends nothing. base = "https://host:port" or
// "http://host:port" with host and port unchanged.
std::shared_ptr<Nvr> NewNvr(const std::string& host, const std::string& port,
                            const std::string& user, const std::string& pass, bool https);

}  // namespace tarnovid
