// A self-signed certificate for 127.0.0.1, made at run time so that no key ever sits in
// the repository.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace tarnovid::sim {

struct SelfSigned {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  SelfSigned() = default;
  SelfSigned(const SelfSigned&) = delete;
  SelfSigned& operator=(const SelfSigned&) = delete;
  ~SelfSigned();
};

// Makes a P-256 key and a certificate valid for a day for CN and IP 127.0.0.1; returns
// an error text (empty on success).
std::string makeSelfSigned(SelfSigned& out);

}  // namespace tarnovid::sim
