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

// Fills the n bytes at `out` from the system's cryptographic random source. False (and
// the bytes undefined) only when that source fails.
bool randomBytes(void* out, std::size_t n);

}  // namespace tarnovid::platform
