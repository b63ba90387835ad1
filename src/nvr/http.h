// The HTTP client of one connection record, over libcurl: HTTP/1.1 only, certificates
// and host names not checked, no proxy whatever the environment says, no cookies, and
// a pool of kept-alive connections shared by every request of the record. An answer's
// header must arrive within the header limit once the request has been written; its
// body has no limit and is pulled by the caller block by block (HttpResponse::read), so
// a body of any size passes through a bounded buffer.
//
// Thread-safety: a Client may send from several threads at once: each request takes a
// lane of the pool (a curl multi handle with its own kept-alive connection) for itself
// and gives it back when its response is destroyed; each response is used by one thread
// at a time.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "nvr/nvr.h"
#include "util/result.h"

namespace tarnovid::http {

struct ClientOptions {
  // From the moment the request (its body included) is written until the answer's
  // status line and headers are in.
  std::chrono::milliseconds headerLimit{std::chrono::seconds(90)};
};

struct Request {
  std::string method;  // "GET" or "POST"
  std::string url;
  const std::optional<std::string>* body = nullptr;  // POST: sent whole, application/xml
  std::string authorization;                         // empty: none
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and returns once the answer's header is in; the body is read
  // through the response. Errors are libcurl's texts, unchanged.
  Result<std::unique_ptr<HttpResponse>> send(const Request& req);

 private:
  ClientOptions options_;
  std::shared_ptr<struct Pool> pool_;  // outlives the client while responses hold lanes
};

// The request target as it goes on the request line for `url`: the path in its escaped
// form, then "?" and the query when there is one. Errors are libcurl's URL texts.
Result<std::string> requestTarget(const std::string& url);

}  // namespace tarnovid::http
