// Unpacking the built-in FFmpeg into a folder of the program's own.
//
// Within the process one mutex, and between processes a lock on the folder, keep two
// unpackings apart; the copy is written under a ".tmp" name and renamed when it is
// complete and verified, so a caller never runs a half-written copy. Where the build
// knows the executable's SHA-256, a copy already there is used only when its bytes have
// that digest, checked on every call: a copy damaged or replaced meanwhile is unpacked
// anew rather than run.
#include <vector>

#include "ffmpeg/ffmpeg.h"
#include "ffmpeg/gzip.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/private_dir.h"
#include "util/ascii.h"
#include "util/mutex.h"

namespace tarnovid {
namespace {

constexpr const char* kDefaultName = "ffmpeg";
constexpr const char* kTempSuffix = ".tmp";
constexpr std::size_t kOutBuf = 256 * 1024;

Mutex unpackMu;

std::string hexOf(const std::string& raw) { return ascii::hex(raw.data(), raw.size()); }

// The SHA-256 of the file at path as hex digits, or empty when it cannot be read.
std::string fileSha256(const std::string& path) {
  Result<platform::File> f = platform::openRead(path);
  if (!f) return {};
  platform::Sha256 h;
  std::vector<char> buf(kOutBuf);
  for (;;) {
    Result<std::size_t> n = f->read(buf.data(), buf.size());
    if (!n) return {};
    if (*n == 0) break;
    h.update(std::string_view(buf.data(), *n));
  }
  return hexOf(h.finish());
}

// A copy that may be run as it is: this user's regular file, with the expected digest
// or, without one, larger than kReuseThreshold.
bool reusable(const std::string& path, std::string_view sha256Hex) TV_REQUIRES(unpackMu) {
  std::optional<platform::FileInfo> fi = platform::linkStatus(path);
  if (!fi || !platform::ownFile(path)) return false;
  if (!sha256Hex.empty()) return fileSha256(path) == ascii::lower(std::string(sha256Hex));
  return fi->size > static_cast<std::int64_t>(kReuseThreshold);
}

bool makeFolder(const std::string& dir) TV_REQUIRES(unpackMu) {
  return platform::makeDirs(dir, platform::DirMode::privateDir) && platform::privateFolder(dir);
}

// Inflates the whole stream into f; success only at the verified end of the stream and,
// with an expected digest, when the bytes have it.
bool inflateInto(GzipReader& gz, platform::File& f, std::string_view sha256Hex) {
  std::vector<char> buf(kOutBuf);
  platform::Sha256 h;
  for (;;) {
    Result<std::size_t> n = gz.read(buf.data(), buf.size());
    if (!n) return false;
    if (*n == 0) break;
    if (!f.write(buf.data(), *n)) return false;
    h.update(std::string_view(buf.data(), *n));
  }
  return sha256Hex.empty() || hexOf(h.finish()) == ascii::lower(std::string(sha256Hex));
}

// Writes "<path>.tmp" and renames it to path; leaves no ".tmp" file on failure. A ".tmp"
// left by an interrupted run is removed and written anew.
bool unpackTo(GzipReader& gz, const std::string& path, std::string_view sha256Hex)
    TV_REQUIRES(unpackMu) {
  const std::string tmp = path + kTempSuffix;
  Result<platform::File> f = platform::createFresh(tmp, platform::Perm::executable);
  if (!f) return false;
  bool ok = inflateInto(gz, *f, sha256Hex);
  ok = f->close() && ok;
  if (ok && platform::renameReplace(tmp, path)) return true;
  (void)platform::removeFile(tmp);
  return false;
}

}  // namespace

std::string unpackGzip(std::string_view gz, const std::string& folder, std::string_view sha256Hex) {
  GzipReader reader(gz);
  if (!reader.headerOk()) return {};
  const std::string name = reader.storedName().empty() ? kDefaultName : reader.storedName();
  std::string path = platform::joinPath(folder, name);  // not const: returned by move
  MutexLock lk(unpackMu);
  if (platform::privateFolder(folder) && reusable(path, sha256Hex)) return path;
  if (!makeFolder(folder)) return {};
  platform::FolderLock lock(folder);
  if (!lock.held()) return {};
  // Another process may have finished the copy while this one waited for the lock.
  if (reusable(path, sha256Hex)) return path;
  return unpackTo(reader, path, sha256Hex) ? path : std::string();
}

}  // namespace tarnovid
