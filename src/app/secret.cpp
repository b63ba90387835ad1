/*
 * Draws random hex strings for the run's secret and for tickets, and checks what a request
 * presents through one comparison that has no early exit.
 */
#include "app/secret.h"

#include "platform/crypto.h"
#include "util/ascii.h"

namespace tarnovid::app {
namespace {

constexpr std::size_t kSecretBytes = 24;
constexpr std::size_t kTicketBytes = 16;

Result<std::string> randomHex(std::size_t bytes) {
  unsigned char raw[kSecretBytes];
  if (bytes > sizeof raw || !platform::randomBytes(raw, bytes))
    return Err("generator aleator indisponibil");
  return ascii::hex(raw, bytes);
}

}  // namespace

Result<std::string> makeSecret() { return randomHex(kSecretBytes); }

bool sameSecret(std::string_view given, std::string_view secret) {
  // An empty secret matches nothing, not even an empty token.
  if (given.size() != secret.size() || secret.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

bool carriesSecret(const std::vector<std::string_view>& tokens, const std::string& secret) {
  bool ok = false;
  // The call stands left of || so that it runs for every token, even after a match.
  for (std::string_view t : tokens) ok = sameSecret(t, secret) || ok;
  return ok;
}

Result<std::string> Tickets::issue(Clock::time_point now) {
  auto t = randomHex(kTicketBytes);
  if (!t) return t;
  MutexLock lk(mu_);
  // Expired entries gather at the front; with 64 still fresh, one is dropped and the new one makes
  // 64 again.
  while (!alive_.empty() && (now - alive_.front().issued >= kLife || alive_.size() >= kMaxAlive))
    alive_.pop_front();
  alive_.push_back(Entry{*t, now});
  return t;
}

bool Tickets::redeem(std::string_view ticket, Clock::time_point now) {
  MutexLock lk(mu_);
  for (auto it = alive_.begin(); it != alive_.end(); ++it) {
    if (!sameSecret(ticket, it->value)) continue;
    // Worked out before the erase, which invalidates `it`; a ticket exactly 60 s old is refused,
    // and removed all the same.
    const bool fresh = now - it->issued < kLife;
    alive_.erase(it);
    return fresh;
  }
  return false;
}

}  // namespace tarnovid::app
