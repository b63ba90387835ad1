/*
 * Issues the nonces of a challenge and admits a request whose Authorization value matches what the
 * configured account would have sent. Control runs from accepts, which picks the scheme, to a
 * plain comparison for Basic or to acceptsDigest, which checks the parameters, recomputes the
 * response and last asks useNonce to book the use. The nonce book is the only state kept between
 * calls: challenge fills it through issueNonce, so a Digest login can pass only with a nonce
 * handed out earlier by the same Gate.
 */
#include "auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "util/ascii.h"

namespace tarnovid::sim::auth {
namespace {

// Bound on the nonce book; the 4097th nonce pushes out the oldest, which is then refused as
// unknown.
constexpr std::size_t kMaxNonces = 4096;

using ascii::lower;
using ascii::upper;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Splits "Scheme rest" into the lower-cased scheme and the rest.
std::pair<std::string, std::string_view> splitScheme(std::string_view value) {
  while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
  std::size_t sp = value.find_first_of(" \t");
  if (sp == std::string_view::npos) return {lower(value), {}};
  return {lower(value.substr(0, sp)), value.substr(sp + 1)};
}

// Compares whole list items, so "auth-int,auth" offers auth but "auth-int" alone does not. An
// empty list yields one empty item and false, which selects the form without a count.
bool qopOffersAuth(const std::string& qop) {
  std::size_t start = 0;
  while (start <= qop.size()) {
    std::size_t comma = qop.find(',', start);
    std::string token =
        qop.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    token.erase(std::remove_if(token.begin(), token.end(), isSpace), token.end());
    if (lower(token) == "auth") return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

// Exactly eight hex digits, so the later std::stoull cannot throw and the count fits 32 bits.
bool isHex8(const std::string& s) {
  return s.size() == 8 &&
         std::all_of(s.begin(), s.end(), [](char c) { return ascii::hexDigit(c) >= 0; });
}

bool basicAccepts(std::string_view params, const DeviceConfig& cfg) {
  std::string token(params);
  token.erase(std::remove_if(token.begin(), token.end(), isSpace), token.end());
  std::string plain = cfg.user + ":" + cfg.pass;
  // Base64 turns every 3 bytes, or a last partial group, into 4 characters: a 7-byte "user:pass"
  // needs 4 * ((7 + 2) / 3) = 12.
  std::string expected(4 * ((plain.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
  expected.resize(static_cast<std::size_t>(n));
  return token == expected;
}

}  // namespace

// A name given twice keeps its last value. Text without a further '=' ends the parse, and the
// parameters read before it are kept.
std::map<std::string, std::string> parseParams(std::string_view s) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && (isSpace(s[i]) || s[i] == ',')) ++i;
  };
  for (skip(); i < s.size(); skip()) {
    std::size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string name = lower(s.substr(i, eq - i));
    name.erase(std::remove_if(name.begin(), name.end(), isSpace), name.end());
    i = eq + 1;
    std::string value;
    if (i < s.size() && s[i] == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;  // quoted-pair
        value += s[i];
      }
      // Steps over the closing quote. When the quote was never closed this leaves i one past the
      // end, which the i < s.size() tests read as finished.
      ++i;
    } else {
      while (i < s.size() && s[i] != ',' && !isSpace(s[i])) value += s[i++];
    }
    out[name] = value;
  }
  return out;
}

std::string hexHash(bool sha256, std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, sha256 ? EVP_sha256() : EVP_md5(), nullptr);
  return ascii::hex(md, len);
}

std::vector<std::string> Gate::challenge(const DeviceConfig& cfg, bool stale) {
  const DigestConfig& d = cfg.digest;
  std::vector<std::string> lines;
  std::string basic = "Basic realm=\"" + d.realm + "\"";
  if (cfg.auth == Auth::Basic) return {basic};
  // The other modes advertise no scheme, so their 401 carries no WWW-Authenticate line.
  if (cfg.auth != Auth::Digest) return {};
  if (d.basicLineFirst) lines.push_back(basic);
  if (d.decoyDigestFirst) {
    // A nonce that was never issued: answering this line cannot pass.
    lines.push_back("Digest realm=\"decoy\", nonce=\"decoy-nonce\", qop=\"auth\"");
  }
  std::string digest = "Digest realm=\"" + d.realm + "\"";
  if (!d.qop.empty()) digest += ", qop=\"" + d.qop + "\"";
  if (!d.algorithm.empty()) digest += ", algorithm=" + d.algorithm;
  digest += ", nonce=\"" + issueNonce() + "\"";
  if (d.opaque) digest += ", opaque=\"" + *d.opaque + "\"";
  digest += stale ? ", stale=\"TRUE\"" : ", stale=\"FALSE\"";
  lines.push_back(d.basicSameLine ? basic + ", " + digest : digest);
  return lines;
}

bool Gate::accepts(const std::string& authorization, const std::string& method,
                   const std::string& target, const DeviceConfig& cfg, bool* usedUp) {
  // Cleared first, so each early refusal below leaves it false.
  if (usedUp) *usedUp = false;
  auto [scheme, params] = splitScheme(authorization);
  if (cfg.auth == Auth::Basic) return scheme == "basic" && basicAccepts(params, cfg);
  if (cfg.auth != Auth::Digest || scheme != "digest") return false;
  return acceptsDigest(params, method, target, cfg, usedUp);
}

bool Gate::acceptsDigest(std::string_view text, const std::string& method,
                         const std::string& target, const DeviceConfig& cfg, bool* usedUp) {
  const DigestConfig& d = cfg.digest;
  auto p = parseParams(text);
  // A missing parameter reads as empty text, so it fails any comparison with a non-empty expected
  // value.
  auto get = [&p](const char* name) {
    auto it = p.find(name);
    return it == p.end() ? std::string() : it->second;
  };
  // httplib 0.11 percent-decodes header values, so the uri parameter arrives decoded
  // while the target is raw; the response is still checked over the raw target, which
  // is what the client must have hashed.
  const std::string uri = get("uri");
  if (get("username") != cfg.user || get("realm") != d.realm ||
      (uri != target && uri != httplib::detail::decode_url(target, false))) {
    return false;
  }
  std::string algorithm = get("algorithm");
  std::string offered = d.algorithm.empty() ? "MD5" : d.algorithm;
  // With no algorithm configured, a client may leave it out or name MD5 in any case; with one
  // configured, leaving it out is refused.
  if (!(algorithm.empty() && d.algorithm.empty()) && lower(algorithm) != lower(offered)) {
    return false;
  }
  if (d.opaque && !d.opaque->empty() && get("opaque") != *d.opaque) return false;

  // The hash follows the configured algorithm, with MD5 for every name that lacks SHA-256.
  bool sha256 = upper(offered).find("SHA-256") != std::string::npos;
  std::string nonce = get("nonce");
  std::string ha1 = hexHash(sha256, cfg.user + ":" + d.realm + ":" + cfg.pass);
  std::string ha2 = hexHash(sha256, method + ":" + target);
  std::string expected;
  if (qopOffersAuth(d.qop)) {
    std::string nc = get("nc"), cnonce = get("cnonce");
    if (get("qop") != "auth" || !isHex8(nc) || cnonce.empty()) return false;
    expected = hexHash(sha256, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    // Checked before useNonce, so a wrong response neither spends a use of the nonce nor moves its
    // count.
    if (get("response") != expected) return false;
    return useNonce(nonce, std::stoull(nc, nullptr, 16),
                    d.requireRisingNc ? Count::mustRise : Count::any, d.nonceUses, usedUp);
  }
  // Without auth on offer, a client that still sends these fields is answering some other
  // challenge.
  if (p.count("qop") || p.count("nc") || p.count("cnonce")) return false;
  expected = hexHash(sha256, ha1 + ":" + nonce + ":" + ha2);
  return get("response") == expected && useNonce(nonce, 0, Count::any, d.nonceUses, usedUp);
}

std::string Gate::issueNonce() {
  unsigned char raw[16];
  RAND_bytes(raw, sizeof raw);
  std::string nonce = ascii::hex(raw, sizeof raw);
  MutexLock lock(mu_);
  nonces_[nonce] = NonceUse{};
  order_.push_back(nonce);
  // The map and the order list change together under one lock, so both hold the same nonces.
  if (order_.size() > kMaxNonces) {
    nonces_.erase(order_.front());
    order_.erase(order_.begin());
  }
  return nonce;
}

bool Gate::useNonce(const std::string& nonce, std::uint64_t nc, Count rule, int maxUses,
                    bool* usedUp) {
  MutexLock lock(mu_);
  auto it = nonces_.find(nonce);
  if (it == nonces_.end()) return false;
  // Tested before the count, so a spent nonce is reported as used up even when its count also
  // fails to rise. With maxUses 2, the third request ends here.
  if (maxUses > 0 && it->second.uses >= maxUses) {
    if (usedUp) *usedUp = true;
    return false;
  }
  // The stored count starts at 0, so a first count of 00000000 is refused. Gaps pass: after 1, a 3
  // is accepted, and then 2 or 3 is not.
  if (rule == Count::mustRise && nc <= it->second.nc) return false;
  it->second.nc = nc;
  ++it->second.uses;
  return true;
}

}  // namespace tarnovid::sim::auth
