// Helpers for tests that control which programs the code under test finds: a scoped
// environment variable, small shell scripts standing in for a program, whole-file reads
// and writes, and a Reporter that records what the job would show on the board.
//
// Thread-safety: ScopedEnv changes the process environment and must be used while no
// other thread of the test starts programs; BoardRecorder may be used from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "job/report.h"

namespace tarnovid::testing {

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Writes an executable "#!/bin/sh" script with `body` at `path` (folders created).
void writeScript(const std::string& path, const std::string& body);

std::string fileBytes(const std::string& path);
void putFile(const std::string& path, const std::string& bytes);

// A Reporter whose board lives here.
class BoardRecorder {
 public:
  BoardRecorder();
  const Reporter& reporter() const { return rep_; }
  std::string msg() const;
  std::vector<std::string> log() const;

 private:
  mutable std::mutex mu_;
  Progress board_;
  Reporter rep_;
};

}  // namespace tarnovid::testing
