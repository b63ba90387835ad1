// The device's login check: Digest challenges with a fresh nonce on every 401, and the
// check of an Authorization header by recomputing its response (RFC 7616, with the
// RFC 2069 form when no qop is offered), or of Basic credentials.
//
// Thread-safety: a Gate is shared by all request threads; its nonce book has a lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim.h"
#include "util/mutex.h"

namespace tarnovid::sim::auth {

// The parameters of an Authorization or WWW-Authenticate value after its scheme
// ("Digest username=\"a\", nc=00000001"): names lower-cased, quotes removed.
std::map<std::string, std::string> parseParams(std::string_view afterScheme);

// Lower-case hex of MD5, or of SHA-256 when `sha256`.
std::string hexHash(bool sha256, std::string_view text);

class Gate {
 public:
  // The WWW-Authenticate lines of a 401 answer, with a nonce issued for it.
  std::vector<std::string> challenge(const DeviceConfig& cfg);
  // Whether the Authorization value proves the configured credentials for this request.
  bool accepts(const std::string& authorization, const std::string& method,
               const std::string& target, const DeviceConfig& cfg);

 private:
  // Whether a nonce's count must rise from one use to the next.
  enum class Count { mustRise, any };

  std::string issueNonce() TV_EXCLUDES(mu_);
  // Records the count for a nonce; false for an unknown nonce or, under mustRise, a
  // count that does not rise.
  bool useNonce(const std::string& nonce, std::uint64_t nc, Count rule) TV_EXCLUDES(mu_);
  bool acceptsDigest(std::string_view params, const std::string& method, const std::string& target,
                     const DeviceConfig& cfg);

  Mutex mu_;
  std::map<std::string, std::uint64_t> nonces_ TV_GUARDED_BY(mu_);  // nonce -> last nc
  std::vector<std::string> order_ TV_GUARDED_BY(mu_);               // oldest first
};

}  // namespace tarnovid::sim::auth
