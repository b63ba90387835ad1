// Helpers for the Windows tests: a temporary folder with a non-ASCII name, environment
// variables set for one scope, and the Windows path of a file of the build machine.
#pragma once

#include <string>

namespace tarnovid::testing {

// A fresh folder "tarnovid-ță-XXXXXXXX" in the temporary folder, removed with all it
// holds at the end of its scope. str() is UTF-8.
class WinTempDir {
 public:
  WinTempDir();
  ~WinTempDir();
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;
  const std::string& str() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// Sets (or, with `unset`, removes) an environment variable until the end of its scope.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value, bool unset = false);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_;
};

// Writes `data` to the file at `path` (UTF-8), replacing it; false on failure.
bool writeFile(const std::string& path, const std::string& data);
// The whole file, or "<missing>".
std::string readFile(const std::string& path);

// The path under which Windows programs under Wine see a file of the build machine
// ("/a/b" is "Z:\a\b"); a path that is already a Windows path is returned as it is.
std::string winPath(const std::string& hostPath);

// True when the tests run under Wine, which lacks some of Windows' guarantees.
bool underWine();

}  // namespace tarnovid::testing
