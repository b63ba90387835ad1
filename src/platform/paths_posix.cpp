/*
 * Derives folders from environment variables and tests candidates against the file system at each
 * call, caching nothing. privateRunDir returns a folder only after isPrivateDir has accepted it,
 * trying the runtime folder first and then one under tempDir. findOnPath walks PATH and leaves the
 * test of each candidate to isExecutableFile.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace tarnovid::platform {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string configBase() {
  std::string x = env("XDG_CONFIG_HOME");
  if (!x.empty()) return x;
  std::string h = env("HOME");
  if (!h.empty()) return h + "/.config";
  return ".";
}

std::string tempDir() {
  std::string t = env("TMPDIR");
  return t.empty() ? std::string("/tmp") : t;
}

namespace {

// An absolute path to a folder (not a link) owned by this user, closed to the others.
bool isPrivateDir(const std::string& dir) {
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and report on its target.
  if (dir.empty() || dir[0] != '/' || lstat(dir.c_str(), &st) != 0) return false;
  // The mask 077 covers all group and other bits: mode 0700 passes, while 0750 leaves 050 and
  // fails.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string privateRunDir() {
  std::string run = env("XDG_RUNTIME_DIR");
  if (isPrivateDir(run)) return run;
  std::string tmp = tempDir();
  if (tmp.empty() || tmp[0] != '/') return {};
  const std::string dir = tmp + "/tarnovid-" + std::to_string(geteuid());
  (void)mkdir(dir.c_str(), 0700);  // an existing entry is checked below
  return isPrivateDir(dir) ? dir : std::string();
}

std::string localDataDir() { return tempDir() + "/Tarnovid"; }

std::string ownExecutable() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length has to come from n.
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

std::string findOnPath(const std::string& name) {
  std::string path = env("PATH");
  std::string_view rest = path;
  while (true) {
    std::size_t colon = rest.find(':');
    // The last entry has no colon, so substr takes all that is left and the loop ends after it.
    // With "/usr/bin::bin" only /usr/bin is tried.
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string cand = std::string(dir) + "/" + name;
      if (isExecutableFile(cand)) return cand;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace tarnovid::platform
