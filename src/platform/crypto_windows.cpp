// BCrypt's providers are opened once and shared: an algorithm handle may be used by
// several threads at once, while each hash object belongs to one call.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "platform/crypto.h"

namespace tarnovid::platform {
namespace {

constexpr NTSTATUS kOk = 0;

BCRYPT_ALG_HANDLE openProvider(LPCWSTR algorithm) {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (BCryptOpenAlgorithmProvider(&h, algorithm, nullptr, 0) != kOk) return nullptr;
  return h;
}

// The digest of data under the provider, `size` bytes long; empty if BCrypt fails.
std::string digest(BCRYPT_ALG_HANDLE alg, std::size_t size, std::string_view data) {
  if (!alg) return {};
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) != kOk) return {};
  bool ok = true;
  auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  std::size_t left = data.size();
  while (ok && left > 0) {  // BCryptHashData takes at most a ULONG at a time
    ULONG chunk = left > 0x40000000 ? 0x40000000 : static_cast<ULONG>(left);
    ok = BCryptHashData(hash, p, chunk, 0) == kOk;
    p += chunk;
    left -= chunk;
  }
  std::string out(size, '\0');
  ok = ok && BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()),
                              static_cast<ULONG>(out.size()), 0) == kOk;
  BCryptDestroyHash(hash);
  return ok ? out : std::string();
}

}  // namespace

std::string md5(std::string_view data) {
  static const BCRYPT_ALG_HANDLE alg = openProvider(BCRYPT_MD5_ALGORITHM);
  return digest(alg, 16, data);
}

std::string sha256(std::string_view data) {
  static const BCRYPT_ALG_HANDLE alg = openProvider(BCRYPT_SHA256_ALGORITHM);
  return digest(alg, 32, data);
}

Sha256::Sha256() {
  static const BCRYPT_ALG_HANDLE alg = openProvider(BCRYPT_SHA256_ALGORITHM);
  BCRYPT_HASH_HANDLE hash = nullptr;
  ok_ = alg && BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == kOk;
  ctx_ = hash;
}

Sha256::~Sha256() {
  if (ctx_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_));
}

void Sha256::update(std::string_view data) {
  auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  std::size_t left = data.size();
  while (ok_ && left > 0) {
    ULONG chunk = left > 0x40000000 ? 0x40000000 : static_cast<ULONG>(left);
    ok_ = BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(ctx_), p, chunk, 0) == kOk;
    p += chunk;
    left -= chunk;
  }
}

std::string Sha256::finish() {
  std::string out(32, '\0');
  const bool done = ok_ && BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_),
                                            reinterpret_cast<PUCHAR>(out.data()), 32, 0) == kOk;
  ok_ = false;
  return done ? out : std::string();
}

bool randomBytes(void* out, std::size_t n) {
  auto* p = static_cast<PUCHAR>(out);
  while (n > 0) {
    ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != kOk) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace tarnovid::platform
