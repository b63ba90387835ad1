// Nvr: one connection to one recorder over ISAPI: its address, the user's credentials
// and an HTTP client (a pool of kept-alive connections) of its own, with Digest
// authentication on every request.
//
// Thread-safety: an Nvr is shared (std::shared_ptr) by the slot table and by every
// operation in progress; all its operations may run on several threads at once. Only the
// Digest state (the nonce count, the kept challenge, whether the recorder wants a fresh
// one each time) changes after creation, under the record's own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvr/clock.h"
#include "nvr/digest.h"
#include "nvr/http.h"
#include "nvr/types.h"
#include "nvr/xml_decode.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tarnovid {

class Nvr {
 public:
  // The most that is read of an answer taken whole (a channel list, the clock, a search
  // page); a larger one fails instead of filling memory.
  static constexpr std::size_t kAnswerLimit = 4 << 20;

  Nvr(const Nvr&) = delete;
  Nvr& operator=(const Nvr&) = delete;

  const std::string& base() const { return base_; }  // "http://host:port", no slash
  const std::string& user() const { return user_; }
  const std::string& pass() const { return pass_; }
  const std::string& host() const { return host_; }

  // Sends one request (GET without a body, POST with an XML body
  // and Content-Type "application/xml") with Digest authentication. The record keeps the
  // last challenge whose answer passed and answers it again, with a rising nonce count,
  // so that a request costs one exchange; when that is refused (401, stale or not, or
  // 403) the request is answered to a fresh challenge (the 401's own, or one asked for
  // by sending it without credentials). A recorder that refuses the first reuse of a
  // challenge is remembered as one that wants a fresh challenge for every request: two
  // exchanges each from then on. The response is returned whatever its status (a
  // second 401 included); an error only when no response could be had, or
  // "autentificare neacceptata (nu e Digest)", or Err::stopped() when `cancel` gave up
  // the wait for an answer. `headers` ("Name: value") go with every attempt.
  Result<std::unique_ptr<HttpResponse>> request(const std::string& method, const std::string& path,
                                                const std::optional<std::string>& body,
                                                const http::Cancel& cancel = {},
                                                const std::vector<std::string>& headers = {})
      TV_EXCLUDES(mu_);

  // GET `path` and parse the XML of a 200 answer. Errors: on a 401 (kind auth)
  // "utilizator sau parola gresite", or the lock the recorder's answer reports;
  // "HTTP %d" for any other status; an answer over kAnswerLimit; or the XML decoder's
  // text. `status`, when given, receives the answer's status (0 when none came).
  Result<XmlDoc> getXML(const std::string& path, const http::Cancel& cancel = {},
                        int* status = nullptr);

  // The camera list (empty for a recorder that has none yet); see cameras.cpp for the
  // rules. `cancel` gives the list up (Err::stopped()).
  Result<std::vector<Cam>> cameras(const http::Cancel& cancel = {});
  // The recorder's model and serial number, for the job's report; empty texts when the
  // device does not answer or has no such fields. Never fails.
  DeviceInfo identity(const http::Cancel& cancel = {});
  // The recorder's clock as display text ("05.03.2024 07:08"), empty when unreadable.
  std::string timeInfo();
  // The recorder's clock and zone texts, trimmed; empty texts when unreadable.
  RecorderClock readClock(const http::Cancel& cancel = {});
  // The recordings of camera `camID` between `from` and `to` (isapiTime texts in the
  // recorder's clock), every clip's Cam set to `camName`; see search.cpp. `cancel`
  // abandons the search (Err::stopped()), for a caller whose own client has gone.
  Result<std::vector<Clip>> search(int camID, const std::string& camName, const std::string& from,
                                   const std::string& to, const http::Cancel& cancel = {});
  // One attempt at a recording, and what it learnt; see download.cpp.
  struct DownloadAttempt {
    // In: the bytes the caller holds already; > 0 asks the recorder for the rest with
    // "Range: bytes=N-". When the recorder answers with the whole recording instead,
    // `rewind` is called before its first byte is written (the caller drops what it
    // holds) and `from` becomes 0.
    std::int64_t from = 0;
    std::function<Status()> rewind;
    // Out: the recording's whole length as the recorder announced it (-1: not
    // announced), and whether the failure was the transfer breaking (the connection lost
    // or refused, the body ending short or stalling), which is worth another attempt.
    std::int64_t total = -1;
    bool broke = false;
  };
  // Streams one recording into `write`; see download.cpp. `stop` is asked before every
  // read and while the answer is awaited; true ends the transfer with Err::stopped().
  // `progress` gets the bytes held so far (`from` included).
  Status download(const std::string& playbackURI,
                  const std::function<Status(const char*, std::size_t)>& write,
                  const std::function<void(std::int64_t)>& progress,
                  const std::function<bool()>& stop, DownloadAttempt* attempt = nullptr);

  // The Digest nonce count so far.
  std::int64_t TEST_nonceCount() const TV_EXCLUDES(mu_);

 private:
  friend std::shared_ptr<Nvr> newNvr(const std::string& host, const std::string& port,
                                     const std::string& user, const std::string& pass, bool https,
                                     const http::ClientOptions& options);
  Nvr(std::string base, std::string user, std::string pass, std::string host,
      const http::ClientOptions& options);

  // A challenge whose answer passed, and how many requests it has served.
  struct Kept {
    digest::Challenge challenge;
    int uses = 0;
  };

  // Raises the nonce count and formats it; the lock is held for nothing else.
  std::string nextCount() TV_EXCLUDES(mu_);
  // The challenge to answer again, unless the recorder wants a fresh one each time.
  std::optional<Kept> keptChallenge() const TV_EXCLUDES(mu_);
  void keep(const digest::Challenge& c, bool afterFirstReuseRefused) TV_EXCLUDES(mu_);
  void reused(const std::string& nonce) TV_EXCLUDES(mu_);
  std::string authorizationFor(const digest::Challenge& c, const std::string& method,
                               const std::string& uri) TV_EXCLUDES(mu_);

  const std::string base_, user_, pass_, host_;
  http::Client client_;
  mutable Mutex mu_;
  std::int64_t nc_ TV_GUARDED_BY(mu_) = 0;  // authorisations with qop so far
  std::optional<Kept> kept_ TV_GUARDED_BY(mu_);
  bool freshEachTime_ TV_GUARDED_BY(mu_) = false;
};

// Makes a connection record; sends nothing. base = "https://host:port" or
// "http://host:port" with host and port unchanged. `options` other than the default
// serve tests (a short header limit).
std::shared_ptr<Nvr> newNvr(const std::string& host, const std::string& port,
                            const std::string& user, const std::string& pass, bool https,
                            const http::ClientOptions& options = {});

}  // namespace tarnovid
