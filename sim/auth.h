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
  // The WWW-Authenticate lines of a 401 answer, with a nonce issued for it; `stale`
  // says the refused request's nonce was used up (stale="TRUE").
  std::vector<std::string> challenge(const DeviceConfig& cfg, bool stale = false);
  // Whether the Authorization value proves the configured credentials for this request.
  // `usedUp`, when given, is set for an answer that proves them with a nonce that has
  // admitted its DigestConfig::nonceUses requests already (then the result is false).
  bool accepts(const std::string& authorization, const std::string& method,
               const std::string& target, const DeviceConfig& cfg, bool* usedUp = nullptr);

 private:
  // Whether a nonce's count must rise from one use to the next.
  enum class Count { mustRise, any };

  std::string issueNonce() TV_EXCLUDES(mu_);
  // Records the count for a nonce; false for an unknown nonce or, under mustRise, a
  // count that does not rise.
  // Also false, with `usedUp` set, for a nonce that has admitted `maxUses` requests (0:
  // no limit).
  bool useNonce(const std::string& nonce, std::uint64_t nc, Count rule, int maxUses, bool* usedUp)
      TV_EXCLUDES(mu_);
  bool acceptsDigest(std::string_view params, const std::string& method, const std::string& target,
                     const DeviceConfig& cfg, bool* usedUp);

  struct NonceUse {
    std::uint64_t nc = 0;  // the last count
    int uses = 0;          // requests admitted
  };
  Mutex mu_;
  std::map<std::string, NonceUse> nonces_ TV_GUARDED_BY(mu_);
  std::vector<std::string> order_ TV_GUARDED_BY(mu_);  // oldest first
};

}  // namespace tarnovid::sim::auth
