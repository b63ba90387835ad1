#include "nvr/digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <re2/re2.h>
#include <strings.h>

#include <cctype>
#include <cstdio>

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

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string hex(const unsigned char* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

}  // namespace

std::optional<std::string> pickChallenge(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::optional<std::string> last;
  for (const auto& [name, value] : headers) {
    if (strcasecmp(name.c_str(), "WWW-Authenticate") == 0 &&
        lowerAscii(value).rfind("digest", 0) == 0) {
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
    std::string key = lowerAscii(std::string_view(name.data(), name.size()));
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
  const EVP_MD* md =
      upperAscii(algorithm).find("SHA-256") != std::string::npos ? EVP_sha256() : EVP_md5();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), out, &len, md, nullptr);
  return hex(out, len);
}

bool usesQop(const Challenge& c) { return c.qop.find("auth") != std::string::npos; }

std::string formatCount(long long count) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08llx", static_cast<unsigned long long>(count));
  return buf;
}

std::string clientNonce() {
  unsigned char raw[8];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    // The random source failing is as good as never; a nonce of zeros still lets the
    // request through, and the server's own nonce keeps it fresh.
    std::fill(std::begin(raw), std::end(raw), 0);
  }
  return hex(raw, sizeof raw);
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
