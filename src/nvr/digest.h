// HTTP Digest authentication as the client answers a recorder's challenge: picking the
// challenge out of the 401's WWW-Authenticate lines, reading its parameters, the hash
// and the exact Authorization text.
//
// Thread-safety: every function here is pure or uses only thread-safe state (the
// parameter expression is compiled once and read-only afterwards).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnovid::digest {

// The parameters of one challenge that the answer uses; absent ones are empty.
struct Challenge {
  std::string realm, nonce, qop, algorithm, opaque;
};

// The last WWW-Authenticate value (header name in any case, every line one value) whose
// lower-cased text begins with "digest"; nullopt when there is none.
std::optional<std::string> pickChallenge(
    const std::vector<std::pair<std::string, std::string>>& headers);

// The parameters of a challenge text: every name=value and name="value" from left to
// right, names lower-cased, a later name replacing an earlier one. Quoted values end at
// the next quote (escaped quotes are not understood).
Challenge parseChallenge(std::string_view text);

// The digest of `text` in lower-case hex: SHA-256 when the upper-cased algorithm name
// contains "SHA-256", MD5 for every other name (the -sess variants hash like the plain
// ones).
std::string hsum(std::string_view algorithm, std::string_view text);

// True when the challenge's qop contains "auth" anywhere (auth, auth-int, both).
bool usesQop(const Challenge& c);

// The nonce count as sent: lower-case hex, at least eight digits.
std::string formatCount(long long count);

// A fresh client nonce: 8 random bytes as 16 lower-case hex digits.
std::string clientNonce();

// The Authorization header value. `count` and `cnonce` are used only when usesQop(c);
// the algorithm stands as the challenge wrote it, "MD5" when it wrote none.
std::string authorization(const Challenge& c, std::string_view user, std::string_view pass,
                          std::string_view method, std::string_view uri, std::string_view count,
                          std::string_view cnonce);

}  // namespace tarnovid::digest
