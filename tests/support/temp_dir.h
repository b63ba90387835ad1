// A fresh folder under the temporary folder, removed with everything in it at the end
// of its scope.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnovid::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The names of the entries of `dir`, sorted, leaving out the report a job writes
// ("raport_*"), which tests of the report look at.
std::vector<std::string> entries(const std::filesystem::path& dir);

}  // namespace tarnovid::testing
