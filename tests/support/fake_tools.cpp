/*
 * Lets a test decide what the code under test finds around it: environment variables put back at
 * scope end, scripts in place of programs, files written and read whole. BoardRecorder hands out a
 * Reporter whose updates run on its own board under a mutex.
 */
#include "support/fake_tools.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarnovid::testing {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once, since setenv may invalidate the pointer. Unset stays distinct from empty.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void writeScript(const std::string& path, const std::string& body) {
  putFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void putFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes with this statement, so writeScript() never leaves a script open
  // for writing when it is started.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

BoardRecorder::BoardRecorder() {
  rep_.setProg = [this](const std::function<void(Progress&)>& update) {
    // The update runs under the lock and must not call msg() or log().
    std::lock_guard<std::mutex> lk(mu_);
    update(board_);
  };
  rep_.stopRequested = [] { return false; };
}

std::string BoardRecorder::msg() const {
  std::lock_guard<std::mutex> lk(mu_);
  return board_.msg;
}

std::vector<std::string> BoardRecorder::log() const {
  std::lock_guard<std::mutex> lk(mu_);
  return board_.log;
}

}  // namespace tarnovid::testing
