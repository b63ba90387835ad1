// The real program with four live pictures open, ended by the page's quit button: no
// FFmpeg may outlive it. The pictures come from a source that never answers, so FFmpeg
// writes nothing and would never notice by itself that the program is gone.
#include <gtest/gtest.h>

#include "live/live_support.h"
#include "platform/process.h"
#include "sim.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

using namespace testing;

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
    pics.push_back(std::make_unique<StreamClient>(prog.port(), prog.secret(),
                                                  std::string("/live?nvr=0&ch=1&q=") + q));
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
