/*
 * Runs the built tarnovid binary with PATH and two XDG variables pointed into a temporary folder.
 * The constructor writes the scripts, starts the child and takes port and secret from its first
 * line; the clients use those two values. Without a started child the clean-up does nothing and
 * waitExit gives -1.
 */
#include "support/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/app_server.h"
#include "support/fake_tools.h"

namespace tarnovid::testing {

Program::Program(const std::vector<Tool>& tools) {
  const std::string bin = binDir();
  opened_ = dir_.str() + "/opened.txt";
  writeScript(bin + "/xdg-open", "echo \"$1\" >> '" + opened_ + "'\n");
  for (const Tool& t : tools) writeScript(bin + "/" + t.name, t.body);
  std::shared_ptr<platform::Child> c;
  {
    // The child takes the environment at its start; this process gets its own back.
    ScopedEnv path("PATH", bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
    ScopedEnv config("XDG_CONFIG_HOME", dir_.str());
    std::filesystem::create_directory(runDir());
    // The mode of a new folder depends on the umask, so it is set to exactly 0700 here.
    std::filesystem::permissions(runDir(), std::filesystem::perms::owner_all);
    ScopedEnv run("XDG_RUNTIME_DIR", runDir());
    auto started =
        platform::Child::start(TARNOVID_BINARY_DIR "/tarnovid", {}, platform::Output::pipe);
    if (!started) {
      ADD_FAILURE() << "cannot start tarnovid: " << started.error();
      return;
    }
    c = *started;
  }
  child_ = c;
  char ch;
  // Reading byte by byte takes nothing past the newline. The 10 s apply to each byte, not to the
  // whole line.
  while (child_->waitReadable(std::chrono::seconds(10)) && child_->read(&ch, 1) == 1 && ch != '\n')
    line_ += ch;
  const std::size_t query = line_.find("/?t=");
  if (line_.rfind("Deschid http://127.0.0.1:", 0) == 0 && query != std::string::npos) {
    // The last colon stands before the port, and atoi stops at the slash after it.
    port_ = std::atoi(line_.c_str() + line_.rfind(':') + 1);
    secret_ = line_.substr(query + 4);
  } else {
    ADD_FAILURE() << "tarnovid printed \"" << line_ << "\"";
  }
}

Program::~Program() {
  if (!child_) return;
  child_->kill();
  (void)child_->wait();
}

httplib::Client Program::client() const {
  httplib::Client c = anonymousClient();
  c.set_default_headers({{kTokenHeader, secret_}});
  return c;
}

httplib::Client Program::anonymousClient() const { return httplib::Client("127.0.0.1", port_); }

std::string Program::opened() const { return fileBytes(opened_); }

int Program::waitExit(std::chrono::milliseconds limit) {
  if (!child_) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be collected by wait() below. With WNOHANG, si_pid stays 0
    // while it still runs.
    if (waitid(P_PID, child_->pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child_->pid()) {
      Status s = child_->wait();
      if (s) return 0;
      const std::string prefix = "exit status ";
      // An error text of "exit status 3" gives 3; one that begins otherwise gives -2.
      return s.error().rfind(prefix, 0) == 0 ? std::atoi(s.error().c_str() + prefix.size()) : -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace tarnovid::testing
