/*
 * Builds a throwaway P-256 key and a certificate signed with it, for a server reached at
 * 127.0.0.1. makeSelfSigned fills the caller's SelfSigned step by step and returns an error text
 * as soon as a checked step fails. Whatever was made by then stays in the struct, whose destructor
 * frees it.
 */
#include "tls_cert.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace tarnovid::sim {
namespace {

std::string opensslError(const char* what) {
  char buf[256];
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

bool addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so the extension made here is freed either way.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

SelfSigned::~SelfSigned() {
  X509_free(cert);
  EVP_PKEY_free(key);
}

std::string makeSelfSigned(SelfSigned& out) {
  out.key = EVP_EC_gen("P-256");
  if (!out.key) return opensslError("key");
  out.cert = X509_new();
  if (!out.cert) return opensslError("certificate");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(out.cert, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(out.cert));
  BN_free(bn);
  // Starts an hour back, so a client whose clock is slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), 24 * 3600);
  X509_set_pubkey(out.cert, out.key);
  X509_NAME* name = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("nvr-sim"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(out.cert, name);
  if (!addExtension(out.cert, NID_subject_alt_name, "IP:127.0.0.1")) {
    return opensslError("extension");
  }
  // Signing comes last because the signature covers the fields set above.
  if (X509_sign(out.cert, out.key, EVP_sha256()) == 0) return opensslError("sign");
  return {};
}

}  // namespace tarnovid::sim
