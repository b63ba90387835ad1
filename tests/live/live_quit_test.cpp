// The real program with four live pictures open, ended by the page's quit button: no
// FFmpeg may outlive it. The pictures come from a source that never answers, so FFmpeg
// writes nothing and would never notice by itself that the program is gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "live/live_support.h"
#include "platform/process.h"
#include "sim.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

using namespace testing;

// tarnovid with its own settings and temporary folders, and an xdg-open first on PATH
// that opens nothing.
class Program {
 public:
  Program() {
    const std::string bin = dir_.str() + "/bin";
    mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nexit 0\n";
    chmod((bin + "/xdg-open").c_str(), 0755);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    auto c = [&] {
      // The child takes its settings folder at its start; this process keeps its own.
      testing::ScopedEnv config("XDG_CONFIG_HOME", dir_.str());
      return platform::Child::start(TARNOVID_BINARY_DIR "/tarnovid", {}, platform::Output::pipe);
    }();
    setenv("PATH", oldPath.c_str(), 1);
    if (!c) {
      ADD_FAILURE() << "cannot start tarnovid: " << c.error();
      return;
    }
    child_ = *c;
    std::string line;
    char ch;
    pollfd p{child_->outputFd(), POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && child_->read(&ch, 1) == 1 && ch != '\n') line += ch;
    if (line.rfind("Deschid http://127.0.0.1:", 0) == 0)
      port_ = std::stoi(line.substr(line.rfind(':') + 1));
    else
      ADD_FAILURE() << "tarnovid printed \"" << line << "\"";
  }
  ~Program() {
    if (!child_) return;
    child_->kill();
    (void)child_->wait();
  }
  int port() const { return port_; }
  int pid() const { return child_ ? child_->pid() : -1; }
  // The exit status once the program has ended within `limit`, or -1.
  int waitExit(Clock::duration limit) {
    if (!eventually([&] { return !running(child_->pid()); }, limit)) return -1;
    Status s = child_->wait();
    return s ? 0 : 1;
  }
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }

 private:
  TempDir dir_;
  std::shared_ptr<platform::Child> child_;
  int port_ = 0;
};

TEST(LiveQuit, QuitKillsEveryLiveFFmpeg) {
  SilentRtsp rtsp;
  ASSERT_TRUE(rtsp.ready());
  sim::DeviceConfig cfg;
  cfg.user = "admin";
  cfg.pass = "Parola.123";
  sim::Device nvr(cfg);
  ASSERT_EQ(nvr.start(), "");
  Program prog;
  ASSERT_GT(prog.port(), 0);

  auto r = prog.client().Post("/api/connect",
                              R"({"Idx":0,"Host":"127.0.0.1","Port":")" + nvr.portText() +
                                  R"(","User":"admin","Pass":"Parola.123","Https":false})",
                              "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;

  std::vector<std::unique_ptr<StreamClient>> pics;
  for (const char* q : {"sub", "main", "sub", "main"})
    pics.push_back(
        std::make_unique<StreamClient>(prog.port(), std::string("/live?nvr=0&ch=1&q=") + q));
  for (auto& p : pics) EXPECT_EQ(p->status, 200);
  std::vector<int> ffmpegs;
  EXPECT_TRUE(eventually([&] { return (ffmpegs = ffmpegChildren(prog.pid())).size() == 4; }))
      << "FFmpeg processes: " << ffmpegs.size();

  r = prog.client().Post("/api/quit", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"ok\":true}\n");
  EXPECT_EQ(prog.waitExit(5s), 0);
  for (int pid : ffmpegs) {
    EXPECT_TRUE(eventually([&] { return !running(pid); }, 5s)) << "FFmpeg " << pid << " lives on";
    if (running(pid)) kill(pid, SIGKILL);  // leave nothing behind even on failure
  }
}

}  // namespace
}  // namespace tarnovid
