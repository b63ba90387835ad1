#include "nvr/digest.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>

#include "platform/crypto.h"
#include "util/ascii.h"

namespace tarnovid::digest {
namespace {

// Matched byte by byte (Latin-1), not as UTF-8: a realm or nonce may hold bytes that are
// no valid UTF-8 (an old device's own code page), and they must come back unchanged, while
// in UTF-8 mode [^"] matches no invalid byte and the quoted value would be misread.
const RE2& authParam() {
  static const RE2 re(R"re((\w+)=("([^"]*)"|[^,\s]*))re", [] {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    return o;
  }());
  return re;
}

}  // namespace

std::optional<std::string> pickChallenge(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::optional<std::string> last;
  for (const auto& [name, value] : headers) {
    if (ascii::iequals(name, "WWW-Authenticate") && ascii::istartsWith(value, "digest")) {
      last = value;
    }
  }
  return last;
}

Challenge parseChallenge(std::string_view text) {
  Challenge c;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece name, whole, quoted;
  while (RE2::FindAndConsume(&input, authParam(), &name, &whole, &quoted)) {
    // A quoted value is the text between the quotes, even when that is empty. The
    // quoted branch took part only when the third group has a place in the input (an
    // empty match still points into it); a value that opens a quote without closing it
    // is taken unquoted, its quote included.
    bool isQuoted = quoted.data() != nullptr;
    std::string value = isQuoted ? std::string(quoted) : std::string(whole);
    std::string key = ascii::lower(std::string_view(name.data(), name.size()));
    if (key == "realm")
      c.realm = value;
    else if (key == "nonce")
      c.nonce = value;
    else if (key == "qop")
      c.qop = value;
    else if (key == "algorithm")
      c.algorithm = value;
    else if (key == "opaque")
      c.opaque = value;
    // An empty match cannot happen (the name needs a letter and "="), so the loop
    // always consumes input and ends.
  }
  return c;
}

std::string hsum(std::string_view algorithm, std::string_view text) {
  const std::string sum = ascii::upper(algorithm).find("SHA-256") != std::string::npos
                              ? platform::sha256(text)
                              : platform::md5(text);
  return ascii::hex(sum.data(), sum.size());
}

bool usesQop(const Challenge& c) { return c.qop.find("auth") != std::string::npos; }

std::string formatCount(long long count) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08llx", static_cast<unsigned long long>(count));
  return buf;
}

std::string clientNonce() {
  unsigned char raw[8];
  if (!platform::randomBytes(raw, sizeof raw)) {
    // The random source failing is as good as never; a nonce of zeros still lets the
    // request through, and the server's own nonce keeps it fresh.
    std::fill(std::begin(raw), std::end(raw), 0);
  }
  return ascii::hex(raw, sizeof raw);
}

std::string authorization(const Challenge& c, std::string_view user, std::string_view pass,
                          std::string_view method, std::string_view uri, std::string_view count,
                          std::string_view cnonce) {
  const std::string algorithm = c.algorithm.empty() ? "MD5" : c.algorithm;
  auto cat = [](std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s += p;
    return s;
  };
  const std::string ha1 = hsum(algorithm, cat({user, ":", c.realm, ":", pass}));
  const std::string ha2 = hsum(algorithm, cat({method, ":", uri}));
  std::string h = cat({"Digest username=\"", user, "\", realm=\"", c.realm, "\", nonce=\"", c.nonce,
                       "\", uri=\"", uri, "\", algorithm=", algorithm});
  if (usesQop(c)) {
    const std::string response =
        hsum(algorithm, cat({ha1, ":", c.nonce, ":", count, ":", cnonce, ":auth:", ha2}));
    h += cat({", qop=auth, nc=", count, ", cnonce=\"", cnonce, "\", response=\"", response, "\""});
  } else {
    h += cat({", response=\"", hsum(algorithm, cat({ha1, ":", c.nonce, ":", ha2})), "\""});
  }
  if (!c.opaque.empty()) h += cat({", opaque=\"", c.opaque, "\""});
  return h;
}

}  // namespace tarnovid::digest
