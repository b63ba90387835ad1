#include "app/secret.h"

#include "platform/crypto.h"
#include "util/ascii.h"

namespace tarnovid::app {
namespace {

constexpr std::size_t kSecretBytes = 24;
constexpr char kTokenHeader[] = "X-Tarnovid-Token";

// Whether a Cookie header ("a=1; b=2") holds `name` with the value `secret`.
bool cookieCarries(std::string_view header, const std::string& name, const std::string& secret) {
  bool found = false;
  while (!header.empty()) {
    std::size_t semi = header.find(';');
    std::string_view pair = ascii::trimBlanks(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || ascii::trimBlanks(pair.substr(0, eq)) != name) continue;
    found = sameSecret(ascii::trimBlanks(pair.substr(eq + 1)), secret) || found;
  }
  return found;
}

}  // namespace

Result<std::string> makeSecret() {
  unsigned char raw[kSecretBytes];
  if (!platform::randomBytes(raw, sizeof raw)) return Err("generator aleator indisponibil");
  return ascii::hex(raw, sizeof raw);
}

bool sameSecret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size() || secret.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

std::string cookieName(int port) { return "tarnovid_" + std::to_string(port); }

std::string secretCookie(const std::string& secret, int port) {
  return cookieName(port) + "=" + secret + "; Path=/; HttpOnly; SameSite=Strict";
}

bool carriesSecret(const httplib::Request& req, const std::string& secret, int port) {
  bool ok = false;
  auto query = req.params.equal_range("t");
  for (auto it = query.first; it != query.second; ++it) ok = sameSecret(it->second, secret) || ok;
  auto tokens = req.headers.equal_range(kTokenHeader);
  for (auto it = tokens.first; it != tokens.second; ++it) ok = sameSecret(it->second, secret) || ok;
  const std::string name = cookieName(port);
  auto cookies = req.headers.equal_range("Cookie");
  for (auto it = cookies.first; it != cookies.second; ++it)
    ok = cookieCarries(it->second, name, secret) || ok;
  return ok;
}

}  // namespace tarnovid::app
