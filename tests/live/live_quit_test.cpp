// The real program with four live pictures open, ended in every way it can end: no
// FFmpeg may outlive it. The pictures come from a source that never answers, so FFmpeg
// writes nothing and would never notice by itself that the program is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "live/live_support.h"
#include "platform/process.h"
#include "sim.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

using namespace testing;

// However the program ends (the quit button, a logout's SIGTERM, or killed outright),
// its four live FFmpeg children end with it.
TEST(LiveQuit, NoLiveFFmpegOutlivesTheProgram) {
  struct Case {
    const char* name;
    std::function<void(const Program&)> end;
    int exit;
  } cases[] = {
      {"quit button",
       [](const Program& p) {
         auto r = p.client().Post("/api/quit", "{}", "application/json");
         ASSERT_TRUE(r);
         EXPECT_EQ(r->body, "{\"ok\":true}\n");
       },
       0},
      {"SIGTERM", [](const Program& p) { kill(p.pid(), SIGTERM); }, 0},
      {"SIGKILL", [](const Program& p) { kill(p.pid(), SIGKILL); }, -2},
  };
  sim::DeviceConfig cfg;
  cfg.user = "admin";
  cfg.pass = "Parola.123";
  sim::Device nvr(cfg);
  ASSERT_EQ(nvr.start(), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SilentRtsp rtsp;  // a fresh one: the last one's queue is full of unaccepted connections
    ASSERT_TRUE(rtsp.ready());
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

    c.end(prog);
    EXPECT_EQ(prog.waitExit(5s), c.exit);
    for (int pid : ffmpegs) {
      EXPECT_TRUE(eventually([&] { return !running(pid); }, 5s)) << "FFmpeg " << pid << " lives on";
      if (running(pid)) kill(pid, SIGKILL);  // leave nothing behind even on failure
    }
  }
}

}  // namespace
}  // namespace tarnovid
