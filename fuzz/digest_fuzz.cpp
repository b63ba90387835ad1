// The Digest challenge: the WWW-Authenticate lines of a 401 and the parameters of the
// chosen challenge. Any header lines pick and parse without a fault or a hang, and the
// Authorization text built from them keeps its shape.
//
// Input: header lines "Name: value", one a line; a piece after a "%%" line is the
// password, and one after that the user name.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "nvr/digest.h"

namespace {

std::vector<std::pair<std::string, std::string>> headerLines(const std::string& s) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t from = 0;
  while (from <= s.size()) {
    std::size_t end = s.find('\n', from);
    if (end == std::string::npos) end = s.size();
    const std::string line = s.substr(from, end - from);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      out.emplace_back(line.substr(0, colon), line.substr(v));
    }
    from = end + 1;
  }
  return out;
}

bool lowerHex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnovid;
  const std::vector<std::string> in = fuzz::pieces(fuzz::asText(data, size));
  const std::string pass = in.size() > 1 ? in[1] : "parola";
  const std::string user = in.size() > 2 ? in[2] : "admin";

  const auto challenge = digest::pickChallenge(headerLines(in[0]));
  // Every text parses, also one that was not picked.
  const digest::Challenge c = digest::parseChallenge(challenge ? *challenge : in[0]);

  const std::string h = digest::hsum(c.algorithm, in[0]);
  FUZZ_CHECK((h.size() == 32 || h.size() == 64) && lowerHex(h), h);

  const std::string auth = digest::authorization(c, user, pass, "POST", "/ISAPI/ContentMgmt/search",
                                                 digest::formatCount(1), "0123456789abcdef");
  const std::string head = "Digest username=\"" + user + "\", realm=\"" + c.realm + "\", nonce=\"";
  FUZZ_CHECK(auth.compare(0, head.size(), head) == 0, auth);
  // The tail: the qop part when the challenge offered auth, the response in the
  // algorithm's length, and the opaque only when it is not empty.
  std::string tail = "\"";
  if (!c.opaque.empty()) tail = "\", opaque=\"" + c.opaque + "\"";
  const std::size_t hexLen = h.size();
  FUZZ_CHECK(auth.size() > head.size() + hexLen + tail.size(), auth);
  FUZZ_CHECK(auth.compare(auth.size() - tail.size(), tail.size(), tail) == 0, auth);
  const std::size_t hexAt = auth.size() - tail.size() - hexLen;
  FUZZ_CHECK(lowerHex(auth.substr(hexAt, hexLen)), auth);
  const std::string before =
      digest::usesQop(c) ? ", qop=auth, nc=00000001, cnonce=\"0123456789abcdef\", response=\""
                         : ", response=\"";
  FUZZ_CHECK(
      hexAt >= before.size() && auth.compare(hexAt - before.size(), before.size(), before) == 0,
      auth);

  // Quoted values come back exactly, whatever they hold besides quotes.
  std::string realm = in[0], nonce = pass;
  std::erase(realm, '"');
  std::erase(nonce, '"');
  const digest::Challenge back =
      digest::parseChallenge("Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\", qop=auth");
  FUZZ_CHECK(back.realm == realm && back.nonce == nonce && back.qop == "auth", realm);
  return 0;
}
