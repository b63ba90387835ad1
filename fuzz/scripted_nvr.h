// A connection record whose recorder is a script: every request gets the next answer of
// a list (status and body), and the requests are kept for the target to look at. It lets
// the answer-reading code of the NVR client run on fuzzed answers without a network.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvr/nvr.h"

namespace tarnovid::fuzz {

// A body handed out in reads of at most `block` bytes, as a network would.
class ScriptedResponse final : public HttpResponse {
 public:
  ScriptedResponse(int code, std::string body, std::size_t block)
      : body_(std::move(body)), block_(std::max<std::size_t>(block, 1)) {
    status = code;
  }
  Read read(char* buf, std::size_t n) override {
    Read r;
    r.bytes = std::min({n, block_, body_.size() - at_});
    std::memcpy(buf, body_.data() + at_, r.bytes);
    at_ += r.bytes;
    r.eof = at_ == body_.size();
    return r;
  }

 private:
  std::string body_;
  std::size_t block_;
  std::size_t at_ = 0;
};

struct Answer {
  int status = 200;
  std::string body;
};

// An answer written as its status in decimal on the first line, then the body; a first
// line that is no status makes the whole text a body with status 200.
inline Answer answerOf(const std::string& text) {
  Answer a;
  const std::size_t nl = text.find('\n');
  const std::string first = text.substr(0, nl);
  if (!first.empty() && first.size() <= 3 &&
      first.find_first_not_of("0123456789") == std::string::npos) {
    a.status = std::stoi(first);
    a.body = nl == std::string::npos ? "" : text.substr(nl + 1);
  } else {
    a.body = text;
  }
  return a;
}

class ScriptedNvr final : public Nvr {
 public:
  struct Request {
    std::string method, path;
    std::optional<std::string> body;
  };

  // After the script runs out, every request gets `rest`.
  ScriptedNvr(std::vector<Answer> script, Answer rest, std::size_t block)
      : Nvr("http://127.0.0.1:1", "admin", "parola", "127.0.0.1"),
        script_(std::move(script)),
        rest_(std::move(rest)),
        block_(block) {}

  Result<std::unique_ptr<HttpResponse>> Do(const std::string& method, const std::string& path,
                                           const std::optional<std::string>& body) override {
    requests.push_back({method, path, body});
    const Answer& a = next_ < script_.size() ? script_[next_++] : rest_;
    return std::unique_ptr<HttpResponse>(new ScriptedResponse(a.status, a.body, block_));
  }
  std::int64_t nonceCount() const override { return 0; }

  std::vector<Request> requests;

 private:
  std::vector<Answer> script_;
  Answer rest_;
  std::size_t block_;
  std::size_t next_ = 0;
};

}  // namespace tarnovid::fuzz
