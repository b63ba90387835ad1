// Unpacking the built-in FFmpeg into a folder of the temporary folder.
//
// Within the process one mutex, and between processes a lock on the folder, keep two
// unpackings apart; the copy is written under a ".tmp" name and renamed when it is
// complete and verified, so a caller never runs a half-written copy.
#include <vector>

#include "ffmpeg/ffmpeg.h"
#include "ffmpeg/gzip.h"
#include "ffmpeg/unpack_platform.h"
#include "platform/files.h"
#include "util/mutex.h"

namespace tarnovid {
namespace {

constexpr const char* kDefaultName = "ffmpeg";
constexpr const char* kTempSuffix = ".tmp";
constexpr std::size_t kOutBuf = 256 * 1024;

Mutex unpackMu;

bool reusable(const std::string& path) TV_REQUIRES(unpackMu) {
  std::optional<platform::FileInfo> fi = platform::linkStatus(path);
  return fi && fi->size > static_cast<std::int64_t>(kReuseThreshold) && unpack::ownFile(path);
}

bool makeFolder(const std::string& dir) TV_REQUIRES(unpackMu) {
  return platform::makeDirs(dir) && unpack::privateFolder(dir);
}

// Inflates the whole stream into f; success only at the verified end of the stream.
bool inflateInto(GzipReader& gz, platform::File& f) {
  std::vector<char> buf(kOutBuf);
  for (;;) {
    Result<std::size_t> n = gz.read(buf.data(), buf.size());
    if (!n) return false;
    if (*n == 0) return true;
    if (!f.write(buf.data(), *n)) return false;
  }
}

// Writes "<path>.tmp" and renames it to path; leaves no ".tmp" file on failure. A ".tmp"
// left by an interrupted run is removed and written anew.
bool unpackTo(GzipReader& gz, const std::string& path) TV_REQUIRES(unpackMu) {
  const std::string tmp = path + kTempSuffix;
  Result<platform::File> f = platform::createFresh(tmp, platform::Perm::executable);
  if (!f) return false;
  bool ok = inflateInto(gz, *f);
  ok = f->close() && ok;
  if (ok && platform::renameReplace(tmp, path)) return true;
  (void)platform::removeFile(tmp);
  return false;
}

}  // namespace

std::string unpackGzip(std::string_view gz, const std::string& folder) {
  GzipReader reader(gz);
  if (!reader.headerOk()) return {};
  const std::string name = reader.storedName().empty() ? kDefaultName : reader.storedName();
  std::string path = platform::joinPath(folder, name);  // not const: returned by move
  MutexLock lk(unpackMu);
  if (reusable(path) && unpack::privateFolder(folder)) return path;
  if (!makeFolder(folder)) return {};
  unpack::FolderLock lock(folder);
  if (!lock.held()) return {};
  // Another process may have finished the copy while this one waited for the lock.
  if (reusable(path)) return path;
  return unpackTo(reader, path) ? path : std::string();
}

}  // namespace tarnovid
