// The real tarnovid program in a sandbox of its own: its own settings folder, and an
// `xdg-open` first on PATH that only notes the address it was given. Stopped by its
// process id when the object goes.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace tarnovid::testing {

class Program {
 public:
  // A stand-in program put first on the program's PATH: `body` of a "#!/bin/sh" script.
  struct Tool {
    std::string name, body;
  };
  // Starts the program and reads its first line; a failure to start fails the test.
  explicit Program(const std::vector<Tool>& tools = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The first line it printed ("Deschid http://127.0.0.1:PORT/?t=SECRET" when all is
  // well).
  const std::string& line() const { return line_; }
  int port() const { return port_; }
  const std::string& secret() const { return secret_; }
  int pid() const { return child_ ? child_->pid() : -1; }
  // What the stand-in opener was given, one line per call.
  std::string opened() const;
  // The program's XDG_RUNTIME_DIR, a folder of mode 0700.
  std::string runDir() const { return dir_.str() + "/run"; }
  // The folder of the stand-in programs (the first entry of the program's PATH).
  std::string binDir() const { return dir_.str() + "/bin"; }
  // Waits up to `limit` for the program to end: its exit status, -1 while it still
  // runs, -2 when a signal ended it.
  int waitExit(std::chrono::milliseconds limit);
  // A client that carries the secret, and one without it.
  httplib::Client client() const;
  httplib::Client anonymousClient() const;

 private:
  TempDir dir_;
  std::string opened_;
  std::shared_ptr<platform::Child> child_;
  std::string line_;
  std::string secret_;
  int port_ = 0;
};

}  // namespace tarnovid::testing
