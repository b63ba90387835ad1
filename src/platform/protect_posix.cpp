// AES-256-GCM under a per-user key file. The protected form is
//   version (1 byte, 1) | nonce (12 random bytes) | ciphertext | tag (16 bytes)
// with the version byte authenticated as additional data, so a changed version, nonce,
// ciphertext or tag, or another key, all fail the tag check.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/posix/fd_io.h"
#include "platform/protect.h"

namespace tarnovid::platform {
namespace {

constexpr char kKeyFile[] = "password.key";
constexpr std::size_t kKeyLen = 32;
constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
constexpr unsigned char kVersion = 1;

std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The key bytes, wiped when they go out of scope.
struct Key {
  unsigned char bytes[kKeyLen];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Fails with `missing` set when there is no key file yet.
Status readKey(const std::string& path, Key& key, bool& missing) {
  missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    missing = errno == ENOENT;
    return Err(sysError(path), errnoKind(errno));
  }
  unsigned char buf[kKeyLen + 1];
  std::size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bool ok = got == kKeyLen;
  if (ok) std::memcpy(key.bytes, buf, kKeyLen);
  OPENSSL_cleanse(buf, sizeof buf);
  if (!ok) return Err(path + ": cheie de protectie nevalida");
  return {};
}

// Writes a fresh key to a temporary file and links it to its final name, so the key
// file appears complete or not at all. When another thread or process got there
// first, link fails with EEXIST and its key is the one used.
Status createKey(const std::string& folder, const std::string& path, Key& key) {
  Key fresh;
  if (RAND_bytes(fresh.bytes, kKeyLen) != 1) return Err("generator aleator indisponibil");
  std::string tmp = folder + "/" + kKeyFile + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Err(sysError(tmp), errnoKind(errno));
  bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, fresh.bytes, kKeyLen) && fsync(fd) == 0;
  std::string err = ok ? "" : sysError(tmp);
  if (close(fd) != 0 && ok) {
    ok = false;
    err = sysError(tmp);
  }
  if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    ok = false;
    err = sysError(path);
  }
  unlink(tmp.c_str());
  if (!ok) return Err::io(err);
  bool missing = false;
  return readKey(path, key, missing);
}

// What loadKey does when this user has no key yet.
enum class IfMissing { create, fail };

Status loadKey(const std::string& folder, IfMissing ifMissing, Key& key) {
  std::string path = folder + "/" + kKeyFile;
  bool missing = false;
  Status s = readKey(path, key, missing);
  if (s || !missing || ifMissing == IfMissing::fail) return s;
  return createKey(folder, path, key);
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx newCtx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<std::string> protect(std::string_view plain, const std::string& keyFolder) {
  Key key;
  if (Status s = loadKey(keyFolder, IfMissing::create, key); !s) return s;
  std::string out(1 + kNonceLen + plain.size() + kTagLen, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  o[0] = kVersion;
  unsigned char* nonce = o + 1;
  unsigned char* body = nonce + kNonceLen;
  if (RAND_bytes(nonce, kNonceLen) != 1) return Err("generator aleator indisponibil");
  CipherCtx ctx = newCtx();
  int len = 0, fin = 0;
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, o, 1) == 1 &&
      EVP_EncryptUpdate(ctx.get(), body, &len, bytesOf(plain), static_cast<int>(plain.size())) ==
          1 &&
      EVP_EncryptFinal_ex(ctx.get(), body + len, &fin) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, body + plain.size()) == 1;
  if (!ok) return Err("criptare esuata");
  return out;
}

Result<std::string> unprotect(std::string_view sealed, const std::string& keyFolder) {
  if (sealed.size() < 1 + kNonceLen + kTagLen || bytesOf(sealed)[0] != kVersion)
    return Err("date protejate nevalide");
  Key key;
  if (Status s = loadKey(keyFolder, IfMissing::fail, key); !s) return s;
  const unsigned char* in = bytesOf(sealed);
  const unsigned char* nonce = in + 1;
  const unsigned char* body = nonce + kNonceLen;
  std::size_t n = sealed.size() - 1 - kNonceLen - kTagLen;
  unsigned char tag[kTagLen];
  std::memcpy(tag, body + n, kTagLen);
  std::string out(n, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx ctx = newCtx();
  int len = 0, fin = 0;
  bool ok = ctx &&
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, in, 1) == 1 &&
            EVP_DecryptUpdate(ctx.get(), o, &len, body, static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), o + len, &fin) == 1;
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return Err("date protejate nevalide");
  }
  return out;
}

}  // namespace tarnovid::platform
