/*
 * Makes a uniquely named folder for a test and deletes it with the object; a failed creation
 * throws.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace tarnovid::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarnovid-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in the string's own buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!name.starts_with("raport_")) names.push_back(std::move(name));
  }
  // Directory iteration has no set order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tarnovid::testing
