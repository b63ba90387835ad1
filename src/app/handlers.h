// The HTTP handlers, one per route, and the request and reply they see; server.cpp holds
// the route table and turns the wire's requests into these and these into answers. Each
// handler runs on the thread of its connection, so several may run at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnovid::app {

// One request as it reached its handler: it passed the guard and the secret, and its
// body was read whole within the limits.
struct Request {
  std::string method;
  std::string path;                                          // decoded, without the query
  std::vector<std::pair<std::string, std::string>> params;   // the query, decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;

  bool hasParam(std::string_view name) const;
  // The first value of the query parameter, or "" when there is none.
  std::string param(std::string_view name) const;
  // The first value of the header (its name in any case), or "".
  std::string header(std::string_view name) const;
};

// Where a streamed body goes, piece by piece.
class Sink {
 public:
  virtual ~Sink() = default;
  // Writes all n bytes; false when the client went or took nothing within the write limit.
  virtual bool write(const char* p, std::size_t n) = 0;
  // The client still takes bytes.
  virtual bool writable() = 0;
};

// The answer a handler gives. Status 200 and no body unless set. Headers every answer
// carries (caching, framing, referrer) are added by the server.
struct Reply {
  int status = 200;
  std::string contentType;  // empty with an empty body: no Content-Type at all
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A body of unknown length, sent in chunks once the head is out: `stream` runs on the
  // connection's thread and returns false when the client went (the connection then
  // ends). `finished` runs exactly once when the reply is done with, also when `stream`
  // never ran (a HEAD request, a client gone before the body).
  std::function<bool(Sink&)> stream;
  std::function<void()> finished;

  void content(std::string text, std::string type) {
    body = std::move(text);
    contentType = std::move(type);
  }
  // Sets a header, replacing one of that name (in any case).
  void setHeader(std::string_view name, std::string value);
};

using Handler = void (*)(const Request&, Reply&);

void handlePage(const Request&, Reply&);        // page_api.cpp
void handleTicket(const Request&, Reply&);      // page_api.cpp
void handleConnect(const Request&, Reply&);     // nvr_api.cpp
void handleSearch(const Request&, Reply&);      // search_api.cpp
void handleRemoveNvr(const Request&, Reply&);   // nvr_api.cpp
void handleConfig(const Request&, Reply&);      // nvr_api.cpp
void handlePickDir(const Request&, Reply&);     // download_api.cpp
void handleDownload(const Request&, Reply&);    // download_api.cpp
void handleStop(const Request&, Reply&);        // progress_api.cpp
void handleProgress(const Request&, Reply&);    // progress_api.cpp
void handleQuit(const Request&, Reply&);        // lifetime_api.cpp
void handleOpenFolder(const Request&, Reply&);  // download_api.cpp
void handlePing(const Request&, Reply&);        // lifetime_api.cpp
void handleBye(const Request&, Reply&);         // lifetime_api.cpp
void handleLive(const Request&, Reply&);        // live_api.cpp
void handlePlay(const Request&, Reply&);        // live_api.cpp

}  // namespace tarnovid::app
