/*
 * Creates folder chains, reads files and replaces them through POSIX calls, turning errno into
 * message text where a call fails. A replacement is flushed and closed under a temporary name
 * before the rename, so the target path holds either the old content or the new. No state is kept
 * between calls.
 */
#include "settings/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd_io.h"

namespace tarnovid::settings {
namespace {

std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable; a failure here loses nothing that is not already
// on disk in one form or the other, so it is not reported.
void syncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

Status makeDirs(const std::string& dir) {
  // Starting at 1 leaves out the root: "/a/b" makes "/a", then "/a/b".
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Err(sysError(part));
  }
  // EEXIST is also what mkdir gives for a plain file, so the type is checked here.
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return Err(sysError(dir));
  if (!S_ISDIR(st.st_mode)) return Err(dir + ": nu e un folder");
  return {};
}

Result<std::string> readWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(sysError(path));
  std::string out;
  char buf[8192];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is built before close, which may overwrite errno.
      std::string err = sysError(path);
      close(fd);
      return Err(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

Status replaceFile(const std::string& path, std::string_view data) {
  std::string tmp = path + ".XXXXXX.tmp";
  // The 4 is the length of ".tmp". The X's are filled in place, so `tmp` then names the real file
  // for rename and unlink.
  int fd = mkostemps(tmp.data(), 4, O_CLOEXEC);  // mode 0600
  if (fd < 0) return Err(sysError(tmp));
  bool ok = platform::writeAll(fd, data.data(), data.size()) && fsync(fd) == 0;
  std::string err = ok ? "" : sysError(tmp);
  // A close can report a late write error, so it is checked before the rename.
  if (close(fd) != 0 && ok) {
    ok = false;
    err = sysError(tmp);
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = sysError(path);
  }
  if (!ok) {
    unlink(tmp.c_str());
    return Err(err);
  }
  syncDir(parentOf(path));
  return {};
}

}  // namespace tarnovid::settings
