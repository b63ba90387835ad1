// The HTTP client of one connection record, over libcurl: HTTP/1.1 only, certificates
// and host names not checked, no proxy whatever the environment says, no cookies, and
// a pool of kept-alive connections shared by every request of the record. An answer's
// header must arrive within the header limit once the request has been written; its
// body has no limit as long as it keeps flowing, and is either pulled by the caller block
// by block (HttpResponse::read) through a bounded buffer or handed to the caller's sink as
// it arrives (HttpResponse::stream), so a body of any size never sits in memory.
//
// No wait lasts long: the wait for a header asks the caller's cancel predicate every
// 100 ms, and a read returns within 100 ms with what has come (possibly nothing), so a
// recorder that stops sending never keeps a caller from giving up.
//
// Thread-safety: a Client may send from several threads at once: each request takes a
// lane of the pool (a curl multi handle with its own kept-alive connection) for itself
// and gives it back when its response is destroyed; each response is used by one thread
// at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace tarnovid {

namespace http {
class Client;
class Transfer;
// Asked while a request waits; true: the caller gives up (the result is Err::stopped()).
using Cancel = std::function<bool()>;
}  // namespace http

// One answer of the recorder whose body is read as it arrives. Destroying it closes the
// body (the connection goes back to the pool when the body was read to its end).
class HttpResponse {
 public:
  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  int status = 0;
  // Header lines in the order received; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;

  // One read of the body into buf (up to n bytes, as many as the network delivers at
  // once, waiting at most 100 ms for them). `bytes` may be 0 without end or error: the
  // caller asks again. `bytes` may be > 0 together with `eof` or with an error. A body
  // that ends before its announced length is an error, not the end; so is a body that
  // sends nothing for the idle limit.
  struct Read {
    std::size_t bytes = 0;
    bool eof = false;
    std::string error;  // empty: no error
  };
  Read read(char* buf, std::size_t n);

  // The rest of the body handed to `sink` as the network delivers it, straight from the
  // library's receive buffer (in pieces of up to 16 KiB). Ends at the body's end, at the
  // sink's first error (returned as it is), with Err::stopped() when `cancel` says so
  // (asked at least every 100 ms, and between pieces every 256 KiB), or with the words
  // for a failed or stalled body. Bytes an earlier read left waiting go first.
  using Sink = std::function<Status(const char*, std::size_t)>;
  Status stream(const Sink& sink, const http::Cancel& cancel);

  // The whole remaining body; a read failure ends it early (the bytes so far are kept).
  // Errors: "raspuns prea mare de la NVR (peste N MB)" once more than `limit` bytes have
  // come (nothing more is read), Err::stopped() when `cancel` says so between reads.
  Result<std::string> readAll(std::size_t limit, const http::Cancel& cancel = {});

 private:
  friend class http::Client;
  explicit HttpResponse(std::unique_ptr<http::Transfer> transfer);
  std::unique_ptr<http::Transfer> transfer_;
};

namespace http {

struct ClientOptions {
  // From the moment the request (its body included) is written until the answer's
  // status line and headers are in.
  std::chrono::milliseconds headerLimit{std::chrono::seconds(90)};
  // The longest silence within a body: a recorder that keeps the connection open but
  // stops sending for this long has failed the transfer.
  std::chrono::milliseconds idleLimit{std::chrono::seconds(90)};
};

struct Request {
  std::string method;  // "GET" or "POST"
  std::string url;
  const std::optional<std::string>* body = nullptr;  // POST: sent whole, application/xml
  std::string authorization;                         // empty: none
  std::vector<std::string> headers;                  // further header lines, "Name: value"
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and returns once the answer's header is in; the body is read
  // through the response. Errors are the user's words for the failure (net_words.h; a
  // connection that failed as a wrongly set HTTPS box makes it fail is tried once with
  // the other scheme to say so), the library's text going to standard error, or
  // Err::stopped() when `cancel` gives up the wait.
  Result<std::unique_ptr<HttpResponse>> send(const Request& req, const Cancel& cancel = {});

 private:
  ClientOptions options_;
  std::shared_ptr<class Pool> pool_;  // outlives the client while responses hold lanes
};

// The request target as it goes on the request line for `url`: the path in its escaped
// form, then "?" and the query when there is one. Error: the words for a bad address.
Result<std::string> requestTarget(const std::string& url);

}  // namespace http
}  // namespace tarnovid
