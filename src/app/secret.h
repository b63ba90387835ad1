// The per-run secret that keeps other local programs and users away from the API, and
// the short-lived tickets that stand in for it where a request cannot carry a header.
//
// The loopback port is open to every process of the machine, and the Host/Origin guard
// only stops browsers. So each run makes a random secret and opens the page with it in
// its address (".../?t=SECRET"); the page keeps it for its tab and sends it in the header
// X-Tarnovid-Token with every call, as a script does. A picture (<img> on "/live" or
// "/play") cannot send a header: the page asks /api/ticket for a ticket, good for one
// request within a minute, and puts it in the picture's address as "k". The secret is
// never put in a cookie (browsers send cookies to every port of 127.0.0.1) nor in an
// address other than the first.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "util/mutex.h"
#include "util/result.h"

namespace tarnovid::app {

// 192 bits from the system's random source, as 48 lower-case hexadecimal digits.
Result<std::string> makeSecret();

// Equal texts, compared in time that depends only on their lengths, so the time of a
// refusal tells nothing about how much of a guess was right.
bool sameSecret(std::string_view given, std::string_view secret);

// Whether any of the given X-Tarnovid-Token header values is the secret.
bool carriesSecret(const std::vector<std::string_view>& tokens, const std::string& secret);

// The tickets handed out and not yet used. Thread-safe; its lock is held only inside
// these calls.
class Tickets {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLife{60};
  // Tickets alive at once; beyond it the oldest is dropped (a page asks for one per
  // picture it shows, four at most).
  static constexpr std::size_t kMaxAlive = 64;

  // A new ticket of 128 random bits as 32 hexadecimal digits, or the error when the
  // random source fails.
  Result<std::string> issue(Clock::time_point now);
  // True, once, for a ticket issued less than kLife before `now`.
  bool redeem(std::string_view ticket, Clock::time_point now);

 private:
  struct Entry {
    std::string value;
    Clock::time_point issued;
  };
  Mutex mu_;
  std::deque<Entry> alive_ TV_GUARDED_BY(mu_);  // oldest first
};

}  // namespace tarnovid::app
