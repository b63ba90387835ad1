/*
 * Computes digests through OpenSSL's EVP interface, in one call or piece by piece, and fills
 * buffers from RAND_bytes. A failed digest comes back as an empty string.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "platform/crypto.h"

namespace tarnovid::platform {
namespace {

std::string digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A zero length turns failure into an empty result; otherwise len is the digest's size, 16 bytes
  // for MD5.
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) len = 0;
  return std::string(reinterpret_cast<const char*>(out), len);
}

}  // namespace

std::string md5(std::string_view data) { return digest(EVP_md5(), data); }

std::string sha256(std::string_view data) { return digest(EVP_sha256(), data); }

Sha256::Sha256() {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  ctx_ = c;
  ok_ = c && EVP_DigestInit_ex(c, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::string_view data) {
  // Once a step has failed, ok_ stays false and later pieces are skipped, so finish cannot return
  // a digest of partial data.
  ok_ = ok_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) == 1;
}

std::string Sha256::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ok_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &len) != 1) len = 0;
  // The context is finalised, so a second finish returns an empty string.
  ok_ = false;
  return std::string(reinterpret_cast<const char*>(out), len);
}

bool randomBytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // RAND_bytes takes an int count, so larger requests go in pieces.
    int chunk = n > INT_MAX ? INT_MAX : static_cast<int>(n);
    if (RAND_bytes(p, chunk) != 1) return false;
    p += chunk;
    n -= static_cast<std::size_t>(chunk);
  }
  return true;
}

}  // namespace tarnovid::platform
