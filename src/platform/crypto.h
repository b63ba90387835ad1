// Hashes and random bytes from the operating system's own cryptography: OpenSSL's
// libcrypto on Linux, BCrypt on Windows (so the Windows program links no OpenSSL).
//
// Thread-safety: every function may run on any thread at the same time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnovid::platform {

// The 16 raw bytes of the MD5 digest of `data`.
std::string md5(std::string_view data);

// The 32 raw bytes of the SHA-256 digest of `data`.
std::string sha256(std::string_view data);

// A SHA-256 digest over data given piece by piece (a file read in blocks). Used by one
// thread at a time.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data);
  // The 32 raw bytes of the digest of everything given; empty when the system's hash
  // failed. Call it once, after the last update.
  std::string finish();

 private:
  void* ctx_ = nullptr;  // OpenSSL's EVP_MD_CTX, or BCrypt's hash handle
  bool ok_ = false;
};

// Fills the n bytes at `out` from the system's cryptographic random source. False (and
// the bytes undefined) only when that source fails.
bool randomBytes(void* out, std::size_t n);

}  // namespace tarnovid::platform
